#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

namespace detail {

template <typename T> QCoro::Task<std::optional<QString>> catchFailure(QCoro::Task<T> task)
{
    try {
        co_await task;
    } catch (const std::exception &error) {
        co_return QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

} // namespace detail

// Waits for the task and gives the text of its failure, or none when it succeeded.
// QCoro::waitFor alone would wait for ever on a task that throws.
template <typename T> std::optional<QString> failureOf(QCoro::Task<T> task)
{
    QCoro::Task<std::optional<QString>> catching = detail::catchFailure(std::move(task));
    return QCoro::waitFor(catching);
}
