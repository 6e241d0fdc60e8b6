/*
 * Runs the AutoSortScheduler of a whole SortingProvider on temporary folders and checks when the
 * window sorts by itself, when it leaves a folder alone and what the user is told. Each test
 * builds the provider from chosen services and waits for the scheduler's initialized signal before
 * it picks a folder or a frequency. Runs are counted by lastRunChanged, and their effect is read
 * from the folder's listing and from the notices kept by RecordingNotifier. Hourly ticks are
 * brought forward by shortening the scheduler's own timer.
 */
#include "providers/sorting_provider.h"
#include "services/notifications/notifier.h"
#include "services/scheduling/auto_sort_scheduler.h"
#include "services/scheduling/systemd_schedule.h"
#include "services/settings/settings_preferences_store.h"
#include "support/manual_clock.h"
#include "support/scheduler_stand_in.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"

#include <QSignalSpy>
#include <QtTest>
#include <qcoro/qcorotask.h>

using namespace std::chrono;

namespace {

// Keeps the notices in the order they came instead of showing them, and can answer one as the user
// would.
class RecordingNotifier : public Notifier
{
public:
    QList<RunNotice> notices;
    QCoro::Task<> notifyRun(RunNotice notice) override
    {
        notices.append(std::move(notice));
        // Makes the body a coroutine, as the returned Task requires; there is nothing to await.
        co_return;
    }
    // Plays the user choosing Undo on a notice, by the signal inherited from Notifier.
    void chooseUndo(qint64 run) { emit undoRequested(run); }
};

} // namespace

// The window's own automatic runs: what they tell the user, and a folder that the system's scheduler
// sorts.
class TestScheduledFolder : public QObject
{
    Q_OBJECT

private slots:
    void aRunThatMovedFilesIsToldAndOneWithNothingToDoIsNot()
    {
        TempFolder work;
        TempFolder inbox;
        inbox.write(QStringLiteral("photo.jpg"));
        inbox.write(QStringLiteral("notes.txt"));
        const auto notifier = std::make_shared<RecordingNotifier>();
        SortingProvider provider(SortingProvider::Services{
            .preferences =
                std::make_shared<SettingsPreferencesStore>(work.filePath(QStringLiteral("settings.ini"))),
            .clock = std::make_shared<ManualClock>(sys_days(2024y / October / 28) + 9h),
            .notifier = notifier});
        AutoSortScheduler &scheduler = *provider.scheduler();
        QSignalSpy initialized(&scheduler, &AutoSortScheduler::initialized);
        // wait() needs a signal that comes after the call. It does, because the scheduler finishes
        // its start in the event loop and not in the provider's constructor.
        QVERIFY(initialized.wait());
        QVERIFY(SortingRuns::chooseFolder(provider, inbox.path()));

        QSignalSpy ran(&scheduler, &AutoSortScheduler::lastRunChanged);
        // No run was stored yet, so switching on sorts at once, and that run is over when waitFor
        // returns. This is why the count can be compared without waiting.
        QCoro::waitFor(scheduler.setFrequency(AutoSortFrequency::hourly, true));
        QCOMPARE(ran.count(), 1);
        QCOMPARE(notifier->notices.size(), 1);
        QCOMPARE(notifier->notices.front().folder, inbox.path());
        QCOMPARE(notifier->notices.front().summary, QStringLiteral("Successfully sorted 2 files!"));

        // Cuts the hour between ticks to 5 ms. A count of 3 then means the first run and at least
        // two more that found nothing left to sort.
        scheduler.timer()->setInterval(5);
        QTRY_VERIFY_WITH_TIMEOUT(ran.count() >= 3, 10000);
        // Runs without work still report their time, but the notice of the first run stays the
        // only one.
        QCOMPARE(notifier->notices.size(), 1);
    }

    void theWindowLeavesAScheduledFolderToTheSystem()
    {
        SchedulerStandIn standIn;
        TempFolder work;
        TempFolder inbox;
        inbox.write(QStringLiteral("photo.jpg"));
        // The provider and the test share this one object, so what the test installs and removes
        // is what the scheduler finds.
        const auto system = std::make_shared<SystemdSchedule>();
        SortingProvider provider(SortingProvider::Services{
            .preferences =
                std::make_shared<SettingsPreferencesStore>(work.filePath(QStringLiteral("settings.ini"))),
            .clock = std::make_shared<ManualClock>(sys_days(2024y / October / 28) + 9h),
            .systemSchedule = system});
        AutoSortScheduler &scheduler = *provider.scheduler();
        QSignalSpy initialized(&scheduler, &AutoSortScheduler::initialized);
        QVERIFY(initialized.wait());
        QVERIFY(SortingRuns::chooseFolder(provider, inbox.path()));
        // Must come before auto-sort is switched on, or the first run would move the photo before
        // the folder counts as scheduled.
        QCOMPARE(QCoro::waitFor(system->install(inbox.path(), ScheduleTrigger::hourly)).outcome,
                 ScheduleChange::Outcome::done);

        // Switching on would run at once, as no run was ever stored, and every tick would run.
        QSignalSpy ran(&scheduler, &AutoSortScheduler::lastRunChanged);
        QCoro::waitFor(scheduler.setFrequency(AutoSortFrequency::hourly, true));
        // The timer runs even though the system sorts the folder: the window asks again at each
        // tick instead of giving up for good.
        QVERIFY(scheduler.timer());
        scheduler.timer()->setInterval(5);
        // Long enough for some forty ticks of 5 ms, none of which may run.
        QTest::qWait(200);
        QCOMPARE(ran.count(), 0);
        QCOMPARE(inbox.list(), QStringList{QStringLiteral("photo.jpg")});

        // Without the schedule the window sorts the folder again.
        QCOMPARE(QCoro::waitFor(system->remove(inbox.path())).outcome, ScheduleChange::Outcome::done);
        // Nothing has to be switched on again, as a later tick finds the schedule gone and sorts.
        QTRY_VERIFY_WITH_TIMEOUT(ran.count() > 0, 10000);
        QTRY_COMPARE(inbox.list(), QStringList{QStringLiteral("Pictures")});
    }

    // "When files arrive" watches the folder chosen, follows the choice to another folder, and stops
    // with auto-sort; each run it makes stores its time and is told with an Undo.
    void whenFilesArriveWatchesTheChosenFolder()
    {
        TempFolder work;
        TempFolder first;
        TempFolder second;
        const auto notifier = std::make_shared<RecordingNotifier>();
        SortingProvider provider(SortingProvider::Services{
            .preferences =
                std::make_shared<SettingsPreferencesStore>(work.filePath(QStringLiteral("settings.ini"))),
            .clock = std::make_shared<ManualClock>(sys_days(2024y / October / 28) + 9h),
            .notifier = notifier});
        AutoSortScheduler &scheduler = *provider.scheduler();
        QSignalSpy initialized(&scheduler, &AutoSortScheduler::initialized);
        QVERIFY(initialized.wait());
        QCoro::waitFor(scheduler.setFrequency(AutoSortFrequency::whenFilesArrive, true));
        // With no folder chosen there is nothing to watch, and this frequency uses no timer
        // either.
        QVERIFY(!scheduler.watch());
        QVERIFY(!scheduler.timer());

        QSignalSpy ran(&scheduler, &AutoSortScheduler::lastRunChanged);
        QVERIFY(SortingRuns::chooseFolder(provider, first.path()));
        // The watch is in place as soon as the choice is made, so a file written right after it is
        // not missed.
        QVERIFY(scheduler.watch() && scheduler.watch()->folder() == first.path());
        first.write(QStringLiteral("photo.jpg"));
        QTRY_COMPARE_WITH_TIMEOUT(first.list(), QStringList{QStringLiteral("Pictures")}, 10000);
        // Polled, because the file can be seen in its new place before the run has ended and
        // stored its time.
        QTRY_COMPARE(ran.count(), 1);
        QCOMPARE(notifier->notices.size(), 1);
        QCOMPARE(notifier->notices.front().undoRunId, provider.lastRunId());

        QVERIFY(SortingRuns::chooseFolder(provider, second.path()));
        // The watch is asked for again and not kept from before, since the choice of another
        // folder may replace the object.
        QCOMPARE(scheduler.watch()->folder(), second.path());
        second.write(QStringLiteral("song.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(second.list(), QStringList{QStringLiteral("Music")}, 10000);

        // The first folder's notice still takes its run back, after another folder was chosen.
        notifier->chooseUndo(*notifier->notices.front().undoRunId);
        // The undo goes by the run id in the notice and not by the last run or the folder now
        // chosen. The photo is back and the Pictures folder is gone, and it stays so because this
        // folder is no longer watched.
        QTRY_COMPARE_WITH_TIMEOUT(first.list(), QStringList{QStringLiteral("photo.jpg")}, 10000);

        QCoro::waitFor(scheduler.setFrequency(AutoSortFrequency::disabled, false));
        QVERIFY(!scheduler.watch());
    }
};

QTEST_GUILESS_MAIN(TestScheduledFolder)
#include "test_scheduled_folder.moc"
