#pragma once

#include <QObject>
#include <coroutine>

// Resumes a coroutine from the event loop after the object's next emission of a signal without
// arguments. Each wait takes one emission only: emissions in a row (a provider tells every change)
// resume no wait that has ended already, which awaiting the signal through qCoro would.
template <typename Object> struct NextSignal
{
    Object &object;
    void (Object::*signal)();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        QObject::connect(
            &object, signal, &object, [waiting] { waiting.resume(); },
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    void await_resume() const noexcept {}
};
