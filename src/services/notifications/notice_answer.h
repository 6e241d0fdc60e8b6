#pragma once

#include <QObject>
#include <chrono>
#include <qcoro/qcorotask.h>

class Notifier;

// The user's answer to a run's notice that offers actions: "Undo", "Show in history", or none when
// the notice is closed or the wait ends first. A process that has nothing else left to do waits for
// it this way, for a bounded time, and then takes the actions off the notice, as nobody will be
// there to take them up.
class NoticeAnswer : public QObject
{
    Q_OBJECT

public:
    enum class Choice
    {
        none,
        undo,
        history
    };

    // At once none when the notice offers no action (no notification service, or one without
    // actions).
    static QCoro::Task<Choice> wait(Notifier &notifier, qint64 runId, std::chrono::milliseconds limit);

signals:
    void answered();

private:
    void end(Choice choice);

    Choice m_choice = Choice::none;
    bool m_ended = false;
    bool m_timedOut = false;
};
