/*
 * Starts a SortingProvider on a settings file that cannot be used as it stands and checks what the
 * start leaves behind. A table gives the file's content, the line expected on standard error and
 * whether the scheduler may hold a timer. The test puts the file in place, builds the provider
 * with a real preferences store and a clock set by hand, and waits for the scheduler's initialized
 * signal. It then sorts a folder with that same provider, to show that the damage stays within
 * auto-sort.
 */
#include "providers/sorting_provider.h"
#include "services/scheduling/auto_sort_scheduler.h"
#include "services/settings/settings_preferences_store.h"
#include "support/file_privileges.h"
#include "support/manual_clock.h"
#include "support/sorting_runs.h"
#include "support/stderr_capture.h"
#include "support/temp_folder.h"

#include <QSignalSpy>
#include <QtTest>
#include <sys/stat.h>

using namespace std::chrono;

namespace {

const Clock::Instant now = sys_days(2024y / October / 28) + 9h + 15min;
// Ends with a newline, so that a row can append one more key line. The unreadable row writes it
// whole, so the file's mode is the sole cause of that failure.
const QByteArray hourly = "[General]\nauto_sort_enabled=true\nauto_sort_frequency=hourly\n";

} // namespace

// Settings files that another program, a full disk or a crash has damaged. The program must start
// all the same, tell the failure on the console, run no timer it cannot stand behind, and sort.
class TestDamagedSettings : public QObject
{
    Q_OBJECT

private slots:
    void theProgramStartsAndTellsTheFailure_data()
    {
        QTest::addColumn<QByteArray>("content"); // "unreadable" and "a folder" stand for themselves
        QTest::addColumn<QString>("console");    // %1 is the file's path
        QTest::addColumn<bool>("timer");

        const QString cannotStart = QStringLiteral("Auto-sort could not start: ");
        QTest::newRow("unreadable") << QByteArray("unreadable")
                                    << cannotStart + "Cannot read the preferences file '%1'" << false;
        QTest::newRow("a folder") << QByteArray("a folder")
                                  << cannotStart + "Cannot read the preferences file '%1'" << false;
        // The length is given because the first byte is a null, where a plain conversion from the
        // literal would stop. Ten counts the nine bytes written out and the null that closes the
        // literal.
        QTest::newRow("binary garbage")
            << QByteArray("\x00\xff\xfe[\x01=\n\x80\x80", 10) << QString() << false;
        QTest::newRow("truncated in a value")
            << QByteArray("[General]\nauto_sort_enabled=tr")
            << cannotStart + "The stored value of 'auto_sort_enabled' is not a boolean" << false;
        QTest::newRow("truncated in a key")
            << QByteArray("[General]\nauto_sort_enabled=true\nauto_sort_freq") << QString() << false;
        QTest::newRow("truncated in a section")
            << QByteArray("[Gene") << cannotStart + "The preferences file '%1' is malformed" << false;
        QTest::newRow("a word for a boolean")
            << QByteArray("[General]\nauto_sort_enabled=yes\nauto_sort_frequency=hourly")
            << cannotStart + "The stored value of 'auto_sort_enabled' is not a boolean" << false;
        // QSettings splits an unquoted value at its commas, so this comes back as a list of two
        // and not as a text.
        QTest::newRow("a list for a text")
            << QByteArray("[General]\nauto_sort_enabled=true\nauto_sort_frequency=hourly, daily")
            << cannotStart + "The stored value of 'auto_sort_frequency' is not a text" << false;
        QTest::newRow("a boolean for a text")
            << QByteArray(
                   "[General]\nauto_sort_enabled=true\nauto_sort_frequency=@Variant(\\0\\0\\0\\x1\\x1)")
            << cannotStart + "The stored value of 'auto_sort_frequency' is not a text" << false;
        // Only a run rewrites the time: were it to stop every start, no timer could ever run again.
        // It counts as no run at all, so the catch-up run stores a good one.
        const QString unreadableTime =
            QStringLiteral("Auto-sort error: The stored time of the last automatic run cannot be read: '%1'");
        // The time has already replaced %1 here. The test fills a %1 that is still left in a row
        // with the file's path, which would be wrong for this message.
        QTest::newRow("a malformed time")
            << hourly + "auto_sort_last_run=yesterday" << unreadableTime.arg("yesterday") << true;
        QTest::newRow("an impossible date") << hourly + "auto_sort_last_run=2024-02-30T10:00:00.000"
                                            << unreadableTime.arg("2024-02-30T10:00:00.000") << true;
        QTest::newRow("a truncated time")
            << hourly + "auto_sort_last_run=2024-10-28T09:1" << unreadableTime.arg("2024-10-28T09:1") << true;
        QTest::newRow("a list for a time")
            << hourly + "auto_sort_last_run=2024-10-28T09:10:00.000, x"
            << QStringLiteral("Auto-sort error: The stored value of 'auto_sort_last_run' is not a text")
            << true;
    }

    void theProgramStartsAndTellsTheFailure()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, console);
        QFETCH(bool, timer);
        TempFolder work;
        const QString file = work.filePath("settings.ini");
        if (content == "a folder")
            work.makeFolder("settings.ini");
        else
            work.write("settings.ini", content == "unreadable" ? hourly : content);
        // Root can read a file whatever its mode, so the mode 0 set below would deny nothing while
        // such privileges last.
        WithoutFilePrivileges unprivileged;
        if (content == "unreadable")
            QCOMPARE(chmod(QFile::encodeName(file), 0), 0);

        StderrCapture lines;
        SortingProvider provider(SortingProvider::Services{
            {}, std::make_shared<SettingsPreferencesStore>(file), std::make_shared<ManualClock>(now)});
        // wait() sees a signal emitted while it runs the event loop, so the start must still be
        // under way when the constructor returns.
        QSignalSpy initialized(provider.scheduler(), &AutoSortScheduler::initialized);
        QVERIFY(initialized.wait());
        // QString::arg prints a warning when no placeholder is left, so it is called just for the
        // rows that have one.
        const QStringList expected = console.isEmpty()        ? QStringList()
                                     : console.contains("%1") ? QStringList{console.arg(file)}
                                                              : QStringList{console};
        QTRY_COMPARE(lines.lines(), expected);
        // A row without a message passes the comparison above at once. The pause runs the event
        // loop a little longer, so that a late or repeated line fails the second comparison.
        QTest::qWait(20);
        QCOMPARE(lines.lines(), expected);
        QCOMPARE(provider.scheduler()->timer() != nullptr, timer);
        // One hour in milliseconds, 60 * 60 * 1000, from the hourly frequency of the rows that
        // expect a timer.
        if (timer)
            QCOMPARE(provider.scheduler()->timer()->interval(), 3600000);

        // The rest of the program works as ever.
        TempFolder folder;
        folder.write("a.jpg");
        QVERIFY(SortingRuns::scanAndSort(provider, folder.path()));
        QCOMPARE(provider.statusMessage(), QStringLiteral("Successfully sorted 1 files!"));
        if (content == "unreadable")
            QCOMPARE(chmod(QFile::encodeName(file), 0644), 0);
    }
};

QTEST_GUILESS_MAIN(TestDamagedSettings)
#include "test_damaged_settings.moc"
