/*
 * Waits for the user's answer to a run's notice, for a limited time. The notifier's signals and a
 * timer all end one local object, and the first to do so decides the result.
 */
#include "services/notifications/notice_answer.h"

#include "services/next_signal.h"
#include "services/notifications/notifier.h"

#include <QPointer>
#include <QTimer>

QCoro::Task<NoticeAnswer::Choice> NoticeAnswer::wait(Notifier &notifier, qint64 runId,
                                                     std::chrono::milliseconds limit)
{
    if (!notifier.awaitsAnswer(runId))
        co_return Choice::none;
    // The notifier may be destroyed during the wait, so the reference is used afterwards only if
    // this is still set.
    const QPointer<Notifier> alive(&notifier);
    NoticeAnswer answer;
    const auto ofRun = [&answer, runId](Choice choice) {
        return [&answer, runId, choice](qint64 run) {
            if (run == runId)
                answer.end(choice);
        };
    };
    connect(&notifier, &Notifier::undoRequested, &answer, ofRun(Choice::undo));
    connect(&notifier, &Notifier::historyRequested, &answer, ofRun(Choice::history));
    connect(&notifier, &Notifier::noticeClosed, &answer, ofRun(Choice::none));
    QTimer::singleShot(limit, &answer, [&answer] {
        // Read before end() sets the flag, so a timer that fires after a choice does not count as
        // a timeout.
        answer.m_timedOut = !answer.m_ended;
        answer.end(Choice::none);
    });
    co_await NextSignal<NoticeAnswer>{answer, &NoticeAnswer::answered};
    // Chosen, the notice is gone already; shown again without actions, it would come back.
    if (alive && answer.m_timedOut) {
        QCoro::Task<> withdrawing = notifier.withdrawActions(runId);
        co_await withdrawing;
    }
    co_return answer.m_choice;
}

void NoticeAnswer::end(Choice choice)
{
    // A closing that follows a click must not replace the choice with none.
    if (m_ended)
        return;
    m_ended = true;
    m_choice = choice;
    emit answered();
}
