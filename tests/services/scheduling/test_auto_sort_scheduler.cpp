/*
 * Drives AutoSortScheduler with a real provider, real settings files and a clock set by hand, then
 * checks what was stored, which timer is left and whether files were really moved. A test
 * typically builds a Rig from settings text, chooses a folder and starts the scheduler through
 * initialize(), setFrequency() or tick(). The order matters: a folder chosen before the start lets
 * a catch-up run sort its files, while one chosen afterwards leaves that run nothing to do. The
 * last two tests use the scheduler that the provider creates itself.
 */
#include "providers/sorting_provider.h"
#include "services/scheduling/auto_sort_scheduler.h"
#include "services/scheduling/last_run_time.h"
#include "services/settings/settings_preferences_store.h"
#include "support/manual_clock.h"
#include "support/stderr_capture.h"
#include "support/task_failure.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono;

namespace {

const QString enabledKey = QStringLiteral("auto_sort_enabled");
const QString frequencyKey = QStringLiteral("auto_sort_frequency");
const QString lastRunKey = QStringLiteral("auto_sort_last_run");

// A day after the clocks went back, so that the ages below reach across the change.
const Clock::Instant now = sys_days(2024y / October / 28) + 9h + 15min + 123456us;

// Tests compare stored times as text, so the zone here must agree with the one the scheduler
// writes in. For now, 09:15:00.123456 UTC, the Berlin time is 10:15:00.123456.
QString textAt(Clock::Instant instant)
{
    return LastRunTime::format(instant, QTimeZone("Europe/Berlin"));
}

// A negative age gives a last run in the future. An age of seven days is 21 October 09:15 UTC,
// 11:15 in Berlin's summer time, and must still count as exactly seven days. The closing newline
// lets the line be joined to other settings.
QByteArray lastRunAgo(microseconds age)
{
    return "auto_sort_last_run=" + textAt(now - age).toUtf8() + '\n';
}

// The real store, with a log of every write as it starts and as it ends.
class RecordingStore final : public PreferencesStore
{
public:
    explicit RecordingStore(std::shared_ptr<PreferencesStore> store)
        : m_store(std::move(store))
    {}

    // A finished write leaves two entries, "key=value" and then "saved key", so the order shows
    // whether one write ended before the next began.
    QStringList log;

    QCoro::Task<> load() override { return m_store->load(); }
    std::optional<bool> readBool(const QString &key) const override { return m_store->readBool(key); }
    std::optional<QString> readString(const QString &key) const override { return m_store->readString(key); }
    // The key is taken by value because it is used again after the co_await, when a reference to
    // the caller's string could already dangle.
    QCoro::Task<> writeBool(QString key, bool value) override
    {
        log << key + (value ? "=true" : "=false");
        // QCoro tasks start at once, so the inner write begins here and the co_await only waits
        // for its end. If it fails, the exception leaves at the co_await and no "saved" entry is
        // logged.
        QCoro::Task<> writing = m_store->writeBool(key, value);
        co_await writing;
        log << "saved " + key;
    }
    QCoro::Task<> writeString(QString key, QString value) override
    {
        log << key + '=' + value;
        QCoro::Task<> writing = m_store->writeString(key, value);
        co_await writing;
        log << "saved " + key;
    }

private:
    std::shared_ptr<PreferencesStore> m_store;
};

// A scheduler under test over stored settings in a temporary folder, driving a provider whose own
// scheduler reads an empty file and does nothing.
struct Rig
{
    explicit Rig(const QByteArray &settings = {})
    {
        // Without settings no file is written, so the store starts from a missing file. Callers
        // pass bare key lines, as the group header is added here.
        if (!settings.isEmpty())
            work.write("config/settings.ini", "[General]\n" + settings);
        store = std::make_shared<RecordingStore>(
            std::make_shared<SettingsPreferencesStore>(work.filePath("config/settings.ini")));
        // The provider gets a store of its own, so its built-in scheduler can neither write to the
        // settings under test nor add to the log.
        provider = std::make_unique<SortingProvider>(SortingProvider::Services{
            {}, std::make_shared<SettingsPreferencesStore>(work.filePath("provider.ini")), clock});
        scheduler = std::make_unique<AutoSortScheduler>(*provider, store, clock);
    }

    // Chooses a folder holding these files and waits for its scan.
    void chooseFolder(const QStringList &files)
    {
        work.makeFolder("inbox");
        // The files must be in place before the folder is selected, since selecting it starts the
        // scan that this method waits for.
        for (const QString &file : files)
            work.write("inbox/" + file);
        provider->setSelectedFolder(work.filePath("inbox"));
        QTRY_VERIFY(!provider->isScanning());
    }

    QString nowText() const { return textAt(clock->now()); }
    std::optional<QString> storedLastRun() const { return store->readString(lastRunKey); }
    // Gives 0 when there is no timer, so the data tables can state "no timer" as a period.
    int timerPeriod() const { return scheduler->timer() ? scheduler->timer()->interval() : 0; }

    // Members are destroyed in reverse order: the scheduler goes before the provider it was given
    // by reference, and the folder goes last. The clock must also stay above them, because the
    // constructor body uses it.
    TempFolder work;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(now);
    std::shared_ptr<RecordingStore> store;
    std::unique_ptr<SortingProvider> provider;
    std::unique_ptr<AutoSortScheduler> scheduler;
};

// Fires the timer without waiting an hour. QTimer::timeout is a private signal that outside code
// cannot emit directly, hence the call by name. A failed QVERIFY returns only from this helper,
// not from the calling test.
void tick(AutoSortScheduler &scheduler)
{
    QVERIFY(scheduler.timer() && scheduler.timer()->isActive());
    QVERIFY(QMetaObject::invokeMethod(scheduler.timer(), "timeout"));
}

} // namespace

class TestAutoSortScheduler : public QObject
{
    Q_OBJECT

private slots:
    void initializeTakesTheStoredSettings_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("folderChosen");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<AutoSortFrequency>("frequency");
        // Milliseconds, with 0 for no timer: an hour is 60 * 60 * 1000 = 3600000, and a week is
        // 604800000, which still fits an int.
        QTest::addColumn<int>("period");
        QTest::addColumn<bool>("runs");

        const QByteArray on = "auto_sort_enabled=true\n";
        const QString none;
        using F = AutoSortFrequency;
        QTest::newRow("empty store") << QByteArray() << true << none << false << F::disabled << 0 << false;
        // The timer starts even without a folder; only the overdue run is left out, and the old
        // time stays stored.
        QTest::newRow("hourly due, no folder") << on + "auto_sort_frequency=hourly\n" + lastRunAgo(2h)
                                               << false << none << true << F::hourly << 3600000 << false;
        QTest::newRow("hourly due") << on + "auto_sort_frequency=hourly\n" + lastRunAgo(2h) << true << none
                                    << true << F::hourly << 3600000 << true;
        QTest::newRow("daily not due") << on + "auto_sort_frequency=daily\n" + lastRunAgo(23h) << true << none
                                       << true << F::daily << 86400000 << false;
        QTest::newRow("weekly never run") << on + "auto_sort_frequency=weekly\n"
                                          << true << none << true << F::weekly << 604800000 << true;
        QTest::newRow("hourly, last run ahead") << on + "auto_sort_frequency=hourly\n" + lastRunAgo(-2h)
                                                << true << none << true << F::hourly << 3600000 << false;
        // On login ignores the age of the last run: one minute after it, initialize() still sorts.
        // It needs no timer, as the start itself is the trigger.
        QTest::newRow("on login") << on + "auto_sort_frequency=onLogin\n" + lastRunAgo(1min) << true << none
                                  << true << F::onLogin << 0 << true;
        // The switch and the frequency are taken separately, so an unknown name leaves auto-sort
        // enabled but with nothing scheduled.
        QTest::newRow("unknown name") << on + "auto_sort_frequency=Hourly\n"
                                      << true << none << true << F::disabled << 0 << false;
        QTest::newRow("switched off") << QByteArray("auto_sort_enabled=false\nauto_sort_frequency=hourly\n")
                                      << true << none << false << F::hourly << 0 << false;
        // A bad switch ends the loading before the frequency is taken: it stays disabled although
        // "hourly" is valid.
        QTest::newRow("text for the switch")
            << QByteArray("auto_sort_enabled=yes\nauto_sort_frequency=hourly\n") << true
            << "The stored value of 'auto_sort_enabled' is not a boolean" << false << F::disabled << 0
            << false;
        // QSettings reads an unquoted comma in an INI value as a list. The switch was already
        // taken by then, so enabled is true in spite of the failure.
        QTest::newRow("list for the frequency")
            << on + "auto_sort_frequency=hourly, daily\n"
            << true << "The stored value of 'auto_sort_frequency' is not a text" << true << F::disabled << 0
            << false;
        // Counts as no run at all (told on the console), so that the run stores a good time.
        QTest::newRow("unreadable last run")
            << on + "auto_sort_frequency=hourly\nauto_sort_last_run=yesterday\n"
            << true << none << true << F::hourly << 3600000 << true;
    }

    void initializeTakesTheStoredSettings()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, folderChosen);
        QFETCH(QString, failure);
        QFETCH(bool, enabled);
        QFETCH(AutoSortFrequency, frequency);
        QFETCH(int, period);
        QFETCH(bool, runs);
        Rig rig(settings);
        if (folderChosen)
            rig.chooseFolder({"photo.jpg"});
        QSignalSpy initialized(rig.scheduler.get(), &AutoSortScheduler::initialized);

        // A successful start has no failure text, which value_or() turns into the empty text used
        // in the rows. The signal is expected once either way, so listeners are not left waiting
        // after a failure.
        QCOMPARE(failureOf(rig.scheduler->initialize()).value_or(QString()), failure);
        QCOMPARE(initialized.count(), 1);
        QCOMPARE(rig.scheduler->isEnabled(), enabled);
        QCOMPARE(rig.scheduler->frequency(), frequency);
        QCOMPARE(rig.timerPeriod(), period);
        QCOMPARE(rig.work.exists("inbox/Pictures/photo.jpg"), runs);
        // One comparison covers both outcomes: after a run the stored time equals the clock's,
        // while an older, future or absent time differs from it.
        if (failure.isEmpty())
            QCOMPARE(rig.storedLastRun() == rig.nowText(), runs);
    }

    void dueRules_data()
    {
        QTest::addColumn<AutoSortFrequency>("frequency");
        QTest::addColumn<qint64>("age"); // microseconds since the stored last run
        QTest::addColumn<bool>("due");

        // The cast matters because Qt Test requires the streamed type to be exactly the column's
        // type, and count() may return a different integer type.
        const auto row = [](const char *name, AutoSortFrequency frequency, microseconds age, bool due) {
            QTest::newRow(name) << frequency << qint64(age.count()) << due;
        };
        using F = AutoSortFrequency;
        // The limit is inclusive: 3599999999 microseconds is not yet due for hourly, 3600000000
        // is.
        row("hourly, just under an hour", F::hourly, 1h - 1us, false);
        row("hourly, one hour", F::hourly, 1h, true);
        row("daily, just under a day", F::daily, 24h - 1us, false);
        row("daily, one day", F::daily, 24h, true);
        row("weekly, six days", F::weekly, days(7) - 1us, false);
        row("weekly, seven days", F::weekly, days(7), true);
        row("hourly, ahead", F::hourly, -2h, false);
        row("daily, far ahead", F::daily, -days(3), false);
        // Eight days ahead is further away than the weekly period, so a rule that used the
        // absolute difference would fail here.
        row("weekly, far ahead", F::weekly, -days(8), false);
        // This rule never makes on login due, however old the last run. That is why choosing it in
        // setFrequency() does not sort at once, while initialize() does.
        row("on login", F::onLogin, days(400), false);
        row("disabled", F::disabled, days(400), false);
    }

    void dueRules()
    {
        QFETCH(AutoSortFrequency, frequency);
        QFETCH(qint64, age);
        QFETCH(bool, due);
        Rig rig(lastRunAgo(microseconds(age)));
        // Set directly, because setFrequency() would also start a catch-up run that could replace
        // the stored time being tested.
        rig.scheduler->m_frequency = frequency;
        QCOMPARE(QCoro::waitFor(rig.scheduler->_shouldRunNow()), due);
    }

    void dueWhenNeverRun()
    {
        Rig rig;
        rig.scheduler->m_frequency = AutoSortFrequency::weekly;
        QVERIFY(QCoro::waitFor(rig.scheduler->_shouldRunNow()));
    }

    void lastRunText_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("text");

        QTest::newRow("never") << QByteArray() << "Never";
        QTest::newRow("59 s") << lastRunAgo(59s) << "Just now";
        QTest::newRow("just under a minute") << lastRunAgo(60s - 1us) << "Just now";
        QTest::newRow("a minute") << lastRunAgo(60s) << "1 minutes ago";
        QTest::newRow("59 min 59 s") << lastRunAgo(59min + 59s) << "59 minutes ago";
        QTest::newRow("an hour") << lastRunAgo(60min) << "1 hours ago";
        // Ages are cut down to whole units, not rounded: one microsecond short of a day is still
        // 23 hours.
        QTest::newRow("just under a day") << lastRunAgo(24h - 1us) << "23 hours ago";
        QTest::newRow("a day") << lastRunAgo(24h) << "1 days ago";
        // Days are the largest unit. This last run falls in September 2023, in summer time, and
        // the count still comes to 400.
        QTest::newRow("400 days") << lastRunAgo(days(400)) << "400 days ago";
        QTest::newRow("two hours ahead") << lastRunAgo(-2h) << "Just now";
        QTest::newRow("a microsecond ahead") << lastRunAgo(-1us) << "Just now";
    }

    void lastRunText()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, text);
        Rig rig(settings);
        QCOMPARE(QCoro::waitFor(rig.scheduler->getLastRunTime()), text);
    }

    // Asking for the text reports the bad value, whereas initialize() treats the same kind of
    // value as no run and carries on.
    void anUnreadableLastRunFailsItsText()
    {
        Rig rig("auto_sort_last_run=2024-10-28T10:15:00Z\n");
        QCOMPARE(failureOf(rig.scheduler->getLastRunTime()),
                 "The stored time of the last automatic run cannot be read: '2024-10-28T10:15:00Z'");
    }

    void setFrequencyStoresAndRestarts_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<AutoSortFrequency>("frequency");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("storedEnabled");
        QTest::addColumn<int>("period");
        QTest::addColumn<bool>("runs");

        using F = AutoSortFrequency;
        QTest::newRow("hourly, never run") << QByteArray() << F::hourly << true << true << 3600000 << true;
        QTest::newRow("daily, 23 hours after")
            << lastRunAgo(23h) << F::daily << true << true << 86400000 << false;
        QTest::newRow("weekly, 7 days after")
            << lastRunAgo(days(7)) << F::weekly << true << true << 604800000 << true;
        QTest::newRow("hourly, last run ahead")
            << lastRunAgo(-2h) << F::hourly << true << true << 3600000 << false;
        // Choosing disabled stores the switch as off even though the caller passed true, so the
        // two settings cannot contradict each other.
        QTest::newRow("disabled") << QByteArray() << F::disabled << true << false << 0 << false;
        QTest::newRow("switched off") << QByteArray() << F::hourly << false << false << 0 << false;
        QTest::newRow("on login") << QByteArray() << F::onLogin << true << true << 0 << false;
    }

    void setFrequencyStoresAndRestarts()
    {
        QFETCH(QByteArray, settings);
        QFETCH(AutoSortFrequency, frequency);
        QFETCH(bool, enabled);
        QFETCH(bool, storedEnabled);
        QFETCH(int, period);
        QFETCH(bool, runs);
        Rig rig(settings);
        // A running timer first; with no folder chosen its catch-up run stores nothing.
        QCoro::waitFor(rig.scheduler->setFrequency(AutoSortFrequency::hourly, true));
        // A QPointer becomes null when its object is destroyed, so the later check proves that the
        // old timer was deleted and not merely stopped.
        const QPointer<QTimer> earlier = rig.scheduler->timer();
        QVERIFY(earlier);
        rig.chooseFolder({"photo.jpg"});
        rig.store->log.clear();
        QSignalSpy lastRunChanged(rig.scheduler.get(), &AutoSortScheduler::lastRunChanged);

        QCoro::waitFor(rig.scheduler->setFrequency(frequency, enabled));
        QCOMPARE(rig.scheduler->frequency(), frequency);
        QCOMPARE(rig.scheduler->isEnabled(), storedEnabled);
        const QString name = AutoSortFrequencies::name(frequency);
        const QString flag = storedEnabled ? "true" : "false";
        // The frequency is saved before the switch is written, and the time of a run comes last,
        // after both choices are on disk.
        QStringList writes{frequencyKey + '=' + name, "saved " + frequencyKey, enabledKey + '=' + flag,
                           "saved " + enabledKey};
        if (runs)
            writes << lastRunKey + '=' + rig.nowText() << "saved " + lastRunKey;
        QCOMPARE(rig.store->log, writes);
        // Read from the file itself, so values held only in the store's memory would not pass. The
        // newline makes the whole value match, not just its beginning.
        const QByteArray saved = rig.work.read("config/settings.ini");
        QVERIFY(saved.contains((frequencyKey + '=' + name + '\n').toUtf8()));
        QVERIFY(saved.contains((enabledKey + '=' + flag + '\n').toUtf8()));
        QVERIFY(!earlier);
        QCOMPARE(rig.timerPeriod(), period);
        QCOMPARE(rig.work.exists("inbox/Pictures/photo.jpg"), runs);
        QCOMPARE(lastRunChanged.count(), runs ? 1 : 0);
    }

    void aCatchUpRunSortsForRealAndStoresItsTime()
    {
        Rig rig;
        rig.chooseFolder({"photo.jpg", "notes.pdf"});
        QVERIFY(rig.provider->isDryRun());
        QStringList seen;
        // Measures real time, because the pause before sorting passes in the event loop and not on
        // the manual clock.
        QElapsedTimer clock;
        qint64 scanEnded = 0;
        qint64 dryRunOff = 0;
        connect(rig.provider.get(), &SortingProvider::changed, this, [&] {
            const bool dry = rig.provider->isDryRun();
            seen << rig.provider->statusMessage() + (dry ? " (dry run)" : "");
            if (seen.last() == "2 files found (dry run)")
                scanEnded = clock.elapsed();
            if (!dry && !dryRunOff)
                dryRunOff = clock.elapsed();
        });
        clock.start();
        QCoro::waitFor(rig.scheduler->setFrequency(AutoSortFrequency::hourly, true));

        // Dry run goes off only after the scan and comes back on after the last sorting message. A
        // change in the number or order of changed() signals breaks this list.
        QCOMPARE(seen,
                 (QStringList{"Scanning folder... (dry run)", "2 files found (dry run)", "2 files found",
                              "Sorting files...", "Sorting... 1/2 files", "Sorting... 2/2 files",
                              "Successfully sorted 2 files!", "Successfully sorted 2 files! (dry run)"}));
        // Asking for 450 instead of 500 leaves room for a timer that fires slightly early and for
        // elapsed() counting whole milliseconds.
        QVERIFY2(dryRunOff - scanEnded >= 450, "the run waits half a second between its scan and its sort");
        QCOMPARE(rig.work.list("inbox"), (QStringList{"Documents", "Pictures"}));
        QCOMPARE(rig.storedLastRun(), rig.nowText());
        QCOMPARE(rig.timerPeriod(), 3600000);
    }

    void aTickWithNothingToSortStillStoresItsTime()
    {
        Rig rig("auto_sort_enabled=true\nauto_sort_frequency=hourly\n" + lastRunAgo(10min));
        // Started before a folder is chosen and only ten minutes after the last run, so nothing
        // runs until the tick.
        QCoro::waitFor(rig.scheduler->initialize());
        rig.chooseFolder({"README"});
        QStringList seen;
        connect(rig.provider.get(), &SortingProvider::changed, this, [&] {
            seen << rig.provider->statusMessage() + (rig.provider->isDryRun() ? " (dry run)" : "");
        });
        QSignalSpy lastRunChanged(rig.scheduler.get(), &AutoSortScheduler::lastRunChanged);
        rig.clock->set(now + 1h);

        tick(*rig.scheduler);
        QTRY_COMPARE(lastRunChanged.count(), 1);
        // With no sortable file the run ends after its scan and never leaves dry run, yet its time
        // is stored as for any other run.
        QCOMPARE(seen, (QStringList{"Scanning folder... (dry run)", "0 files found (dry run)"}));
        QCOMPARE(rig.storedLastRun(), rig.nowText());
        QCOMPARE(rig.work.list("inbox"), QStringList{"README"});
    }

    void aFailedRunIsToldOnTheConsoleAndStoresNothing()
    {
        const QByteArray lastRun = lastRunAgo(10min);
        Rig rig("auto_sort_enabled=true\nauto_sort_frequency=hourly\n" + lastRun);
        QCoro::waitFor(rig.scheduler->initialize());
        rig.chooseFolder({"photo.jpg"});
        // A folder in the settings file's place: nothing can be saved there.
        QVERIFY(QDir(rig.work.path()).rename("config/settings.ini", "config/moved.ini"));
        rig.work.makeFolder("config/settings.ini");
        QSignalSpy lastRunChanged(rig.scheduler.get(), &AutoSortScheduler::lastRunChanged);
        rig.clock->set(now + 1h);
        // Capturing starts after the setup, so the only output expected is that of the tick.
        StderrCapture console;

        tick(*rig.scheduler);
        // tick() returns while the run is still going on, so the message has to be waited for.
        QTRY_VERIFY(!console.lines().isEmpty());
        QCOMPARE(console.lines(), QStringList{"Auto-sort error: Cannot save the preferences file '" +
                                              rig.work.filePath("config/settings.ini") + "'"});
        // Storing the time is the run's last step: when it fails the files are already sorted and
        // stay so, dry run is on again, and the old time remains readable.
        QVERIFY(rig.work.exists("inbox/Pictures/photo.jpg"));
        QVERIFY(rig.provider->isDryRun());
        QCOMPARE(rig.storedLastRun(), textAt(now - 10min));
        QCOMPARE(lastRunChanged.count(), 0);
    }

    void overlappingStartsLeaveOneTimer_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("firstIsInitialize"); // otherwise setFrequency(hourly, true)
        QTest::addColumn<bool>("duringTheCatchUp");  // otherwise at once
        QTest::addColumn<AutoSortFrequency>("second");
        QTest::addColumn<bool>("secondEnabled");
        QTest::addColumn<int>("period");

        const QByteArray hourly = "auto_sort_enabled=true\nauto_sort_frequency=hourly\n";
        using F = AutoSortFrequency;
        QTest::newRow("a choice while the settings load")
            << hourly << true << false << F::daily << true << 86400000;
        QTest::newRow("a choice during the first catch-up")
            << hourly << true << true << F::daily << true << 86400000;
        QTest::newRow("two choices") << QByteArray() << false << true << F::weekly << true << 604800000;
        QTest::newRow("switched off meanwhile") << QByteArray() << false << true << F::disabled << false << 0;
    }

    void overlappingStartsLeaveOneTimer()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, firstIsInitialize);
        QFETCH(bool, duringTheCatchUp);
        QFETCH(AutoSortFrequency, second);
        QFETCH(bool, secondEnabled);
        QFETCH(int, period);
        Rig rig(settings);
        rig.chooseFolder({"photo.jpg"});
        std::optional<QCoro::Task<>> secondTask;
        const auto startSecond = [&] {
            // changed() fires many times during a run; once the task is held, later signals start
            // no further choice.
            if (!secondTask)
                secondTask = rig.scheduler->setFrequency(second, secondEnabled);
        };
        // Connected after chooseFolder() has finished its own scan, so the first scan seen here is
        // the one of the catch-up run.
        connect(rig.provider.get(), &SortingProvider::changed, this, [&] {
            if (duringTheCatchUp && rig.provider->isScanning())
                startSecond();
        });

        // The task runs up to its first suspension and returns, so a second start made right after
        // it overlaps with the first.
        QCoro::Task<> first = firstIsInitialize
                                  ? rig.scheduler->initialize()
                                  : rig.scheduler->setFrequency(AutoSortFrequency::hourly, true);
        if (!duringTheCatchUp)
            startSecond();
        QCoro::waitFor(first);
        // Without this check, a catch-up that never scanned would leave the optional empty and the
        // next line would dereference it.
        QVERIFY(secondTask);
        QCoro::waitFor(*secondTask);

        QCOMPARE(rig.scheduler->frequency(), second);
        // Counts the scheduler's child timers instead of asking timer(), which would not reveal an
        // older timer left running beside the current one.
        const QList<QTimer *> timers = rig.scheduler->findChildren<QTimer *>();
        QCOMPARE(timers.size(), period ? 1 : 0);
        QCOMPARE(rig.timerPeriod(), period);
        QCOMPARE(rig.store->readString(frequencyKey), AutoSortFrequencies::name(second));
    }

    void theProviderStartsItsSchedulerWithoutWaiting()
    {
        TempFolder work;
        work.write("settings.ini",
                   "[General]\nauto_sort_enabled=true\nauto_sort_frequency=hourly\n" + lastRunAgo(10min));
        SortingProvider provider(SortingProvider::Services{
            {},
            std::make_shared<SettingsPreferencesStore>(work.filePath("settings.ini")),
            std::make_shared<ManualClock>(now)});
        AutoSortScheduler *scheduler = provider.scheduler();
        QVERIFY(scheduler);
        // Construction only sets the start going: until the event loop runs, the defaults hold.
        // This also lets the spy below be attached in time for the signal.
        QCOMPARE(scheduler->frequency(), AutoSortFrequency::disabled);
        QVERIFY(!scheduler->isEnabled());
        QVERIFY(!scheduler->timer());

        QSignalSpy initialized(scheduler, &AutoSortScheduler::initialized);
        QVERIFY(initialized.wait());
        QCOMPARE(scheduler->frequency(), AutoSortFrequency::hourly);
        QVERIFY(scheduler->isEnabled());
        // Polled because the timer may appear only after the initialized signal.
        QTRY_VERIFY(scheduler->timer());
        QCOMPARE(scheduler->timer()->interval(), 3600000);
    }

    void aFailedStartIsToldOnTheConsole()
    {
        TempFolder work;
        // Only true or false counts as a boolean here, so 1 makes the start fail.
        work.write("settings.ini", "[General]\nauto_sort_enabled=1\nauto_sort_frequency=hourly\n");
        // Must exist before the provider, whose constructor begins the start that writes the
        // message.
        StderrCapture console;
        SortingProvider provider(SortingProvider::Services{
            {},
            std::make_shared<SettingsPreferencesStore>(work.filePath("settings.ini")),
            std::make_shared<ManualClock>(now)});
        QSignalSpy initialized(provider.scheduler(), &AutoSortScheduler::initialized);
        QVERIFY(initialized.wait());
        QTRY_COMPARE(
            console.lines(),
            QStringList{
                "Auto-sort could not start: The stored value of 'auto_sort_enabled' is not a boolean"});
        QVERIFY(!provider.scheduler()->isEnabled());
        QVERIFY(!provider.scheduler()->timer());
    }
};

// A QCoreApplication is enough: the tests need its event loop for timers, signal spies and
// coroutines, but no display.
QTEST_GUILESS_MAIN(TestAutoSortScheduler)
#include "test_auto_sort_scheduler.moc"
