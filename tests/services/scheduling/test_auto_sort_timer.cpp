#include "providers/sorting_provider.h"
#include "services/scheduling/auto_sort_scheduler.h"
#include "services/settings/settings_preferences_store.h"
#include "support/file_tree.h"
#include "support/manual_clock.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"

#include <QSignalSpy>
#include <QtTest>
#include <qcoro/qcorotask.h>

using namespace std::chrono;

namespace {

constexpr int tickMilliseconds = 5;
constexpr int tickingMilliseconds = 4000;

} // namespace

// The periodic timer of auto-sort, its period cut to a few milliseconds so that it fires hundreds of
// times while files keep arriving in the folder.
class TestAutoSortTimer : public QObject
{
    Q_OBJECT

private slots:
    void aTimerFiringManyTimesRunsOneAutoSortAtATime()
    {
        TempFolder work;
        TempFolder inbox;
        SortingProvider provider(SortingProvider::Services{
            {},
            std::make_shared<SettingsPreferencesStore>(work.filePath("settings.ini")),
            std::make_shared<ManualClock>(sys_days(2024y / October / 28) + 9h)});
        AutoSortScheduler &scheduler = *provider.scheduler();
        QSignalSpy initialized(&scheduler, &AutoSortScheduler::initialized);
        QVERIFY(initialized.wait());
        QVERIFY(SortingRuns::chooseFolder(provider, inbox.path()));

        // A run begins with its scan and ends when it stores its time.
        int runs = 0;
        int overlaps = 0;
        bool inRun = false;
        bool wasScanning = false;
        connect(&provider, &SortingProvider::changed, this, [&] {
            if (provider.isScanning() && !wasScanning) {
                overlaps += inRun ? 1 : 0;
                inRun = true;
            }
            wasScanning = provider.isScanning();
        });
        connect(&scheduler, &AutoSortScheduler::lastRunChanged, this, [&] {
            inRun = false;
            ++runs;
        });

        QCoro::waitFor(scheduler.setFrequency(AutoSortFrequency::hourly, true));
        QCOMPARE(runs, 1); // the catch-up run: none was ever stored
        int ticks = 0;
        int mostTimers = 0;
        const auto shorten = [&] {
            QVERIFY(scheduler.timer());
            scheduler.timer()->setInterval(tickMilliseconds);
            connect(scheduler.timer(), &QTimer::timeout, this, [&] {
                ++ticks;
                mostTimers = std::max<int>(mostTimers, scheduler.findChildren<QTimer *>().size());
            });
        };
        shorten();

        // Files keep arriving while the timer fires.
        int written = 0;
        QTimer arrivals;
        connect(&arrivals, &QTimer::timeout, this, [&] {
            for (int i = 0; i < 3; ++i, ++written)
                inbox.write(QStringLiteral("arrival %1.%2").arg(written).arg(written % 2 ? "jpg" : "pdf"));
        });
        arrivals.start(20);
        QTest::qWait(tickingMilliseconds / 2);
        // Three changes of frequency in a row, none waited for: one timer stays, the latest one's.
        scheduler.setFrequency(AutoSortFrequency::daily, true);
        scheduler.setFrequency(AutoSortFrequency::weekly, true);
        QCoro::waitFor(scheduler.setFrequency(AutoSortFrequency::hourly, true));
        QCOMPARE(scheduler.findChildren<QTimer *>().size(), 1);
        shorten();
        QTest::qWait(tickingMilliseconds / 2);
        arrivals.stop();
        QCoro::waitFor(scheduler.setFrequency(AutoSortFrequency::disabled, false));
        QVERIFY(!scheduler.timer());
        QTRY_VERIFY_WITH_TIMEOUT(!inRun, 10000);

        qInfo("%d ticks made %d automatic runs, %d of them over another; %d files arrived", ticks, runs,
              overlaps, written);
        QCOMPARE(overlaps, 0);
        QVERIFY(ticks > 100);
        QVERIFY(runs > 3);
        QCOMPARE(mostTimers, 1);
        QVERIFY(provider.isDryRun()); // switched back on after every automatic run

        // Every file arrived is there once, sorted or still waiting for the next run.
        const auto files = FileTree::byContent(FileTree::snapshot(QFile::encodeName(inbox.path())));
        QCOMPARE(files.size(), written);
        for (const auto &paths : files)
            QCOMPARE(paths.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAutoSortTimer)
#include "test_auto_sort_timer.moc"
