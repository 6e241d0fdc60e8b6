#pragma once

#include <QFuture>
#include <chrono>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

// The result of work on another thread, always delivered from a later turn of the event loop. A
// future that has already finished would otherwise let the awaiting coroutine run straight on,
// and an operation whose first steps are meant to take effect at once would then finish before
// its caller had gone on.
template <typename T> QCoro::Task<T> resultOnNextTurn(QFuture<T> future)
{
    QCoro::Task<> turn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await turn;
    T result = co_await future;
    co_return result;
}
