#pragma once

#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace detail {

struct TaskEnd
{
    bool done = false;
    std::optional<QString> failure;
    QEventLoop *waiting = nullptr;
};

// Shares its end with the waiter, which may have given up waiting by then.
template <typename T> QCoro::Task<> watch(QCoro::Task<T> task, std::shared_ptr<TaskEnd> end)
{
    try {
        co_await task;
    } catch (const std::exception &error) {
        end->failure = QString::fromUtf8(error.what());
    }
    end->done = true;
    if (end->waiting)
        end->waiting->quit();
}

} // namespace detail

// Waits for the task and gives the text of its failure, or none when it succeeded; a task still
// running after `timeout` fails with a text that says so. QCoro::waitFor alone would wait for ever,
// on a task that throws as on one that never ends.
template <typename T>
std::optional<QString> failureOf(QCoro::Task<T> task,
                                 std::chrono::milliseconds timeout = std::chrono::minutes(1))
{
    const auto end = std::make_shared<detail::TaskEnd>();
    const QCoro::Task<> watching = detail::watch(std::move(task), end);
    if (!end->done) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(timeout);
        end->waiting = &loop;
        loop.exec();
        end->waiting = nullptr;
    }
    if (!end->done)
        return QStringLiteral("the task did not end within %1 ms").arg(timeout.count());
    return end->failure;
}
