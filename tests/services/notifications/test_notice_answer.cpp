#include "services/notifications/notice_answer.h"
#include "services/notifications/notifier.h"

#include <QTimer>
#include <QtTest>
#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;

namespace {

// Shows nothing; answers each notice as it was told beforehand, once the notice is up.
class AnsweringNotifier : public Notifier
{
public:
    enum class Answer
    {
        none,
        undo,
        history,
        close,
        otherRun // an answer to the notice of another run
    };

    Answer answer = Answer::none;
    bool offersActions = true;
    QList<qint64> withdrawn;

    QCoro::Task<> notifyRun(RunNotice notice) override
    {
        m_open = offersActions ? notice.historyRunId : std::nullopt;
        const qint64 run = notice.historyRunId.value_or(0);
        QTimer::singleShot(0, this, [this, run] {
            switch (answer) {
            case Answer::undo:
                emit undoRequested(run);
                break;
            case Answer::history:
                emit historyRequested(run);
                break;
            case Answer::close:
                emit noticeClosed(run);
                break;
            case Answer::otherRun:
                emit undoRequested(run + 1);
                emit noticeClosed(run + 1);
                break;
            case Answer::none:
                break;
            }
        });
        co_return;
    }
    bool awaitsAnswer(qint64 runId) const override { return m_open == runId; }
    QCoro::Task<> withdrawActions(qint64 runId) override
    {
        withdrawn.append(runId);
        m_open.reset();
        co_return;
    }

private:
    std::optional<qint64> m_open;
};

} // namespace

// What a process that has nothing else to do takes from the answer to its run's notice.
class TestNoticeAnswer : public QObject
{
    Q_OBJECT

private slots:
    void theAnswerToTheRunsNotice_data()
    {
        QTest::addColumn<AnsweringNotifier::Answer>("answer");
        QTest::addColumn<bool>("offersActions");
        QTest::addColumn<NoticeAnswer::Choice>("choice");
        QTest::addColumn<bool>("withdrawn");
        using A = AnsweringNotifier::Answer;
        using C = NoticeAnswer::Choice;
        QTest::newRow("undo") << A::undo << true << C::undo << false;
        QTest::newRow("show in history") << A::history << true << C::history << false;
        QTest::newRow("closed") << A::close << true << C::none << false;
        // Nobody answers: the wait ends, and the notice loses the actions nobody will take up.
        QTest::newRow("no answer") << A::none << true << C::none << true;
        QTest::newRow("another run's notice") << A::otherRun << true << C::none << true;
        QTest::newRow("no actions") << A::undo << false << C::none << false;
    }

    void theAnswerToTheRunsNotice()
    {
        QFETCH(AnsweringNotifier::Answer, answer);
        QFETCH(bool, offersActions);
        QFETCH(NoticeAnswer::Choice, choice);
        QFETCH(bool, withdrawn);
        AnsweringNotifier notifier;
        notifier.answer = answer;
        notifier.offersActions = offersActions;
        QCoro::waitFor(notifier.notifyRun({QStringLiteral("/a/In"), QStringLiteral("Sorted"), 7, 7}));
        // An answer ends the wait at once (else the test would outlast its time); only silence waits
        // it out.
        const std::chrono::milliseconds limit = withdrawn ? 300ms : std::chrono::milliseconds(24h);
        QCOMPARE(QCoro::waitFor(NoticeAnswer::wait(notifier, 7, limit)), choice);
        QCOMPARE(notifier.withdrawn, withdrawn ? QList<qint64>{7} : QList<qint64>());
    }
};

QTEST_GUILESS_MAIN(TestNoticeAnswer)
#include "test_notice_answer.moc"
