/*
 * Checks that an instant becomes a local-time text with no zone in it, and that the text becomes
 * the same instant again. The zone is handed to both directions, so most cases use one whose clock
 * changes twice a year, and the expected instants are built in UTC. Further tables cover the two
 * nights of a clock change, the first and last year that four digits can hold, and malformed
 * texts, which must end in a settings error that quotes them.
 */
#include "services/scheduling/last_run_time.h"
#include "services/settings/settings_error.h"

#include <QtTest>

using namespace std::chrono;
using Instant = Clock::Instant;

namespace {

// One hour ahead of UTC in winter and two in summer, which is the difference between the UTC
// values and the texts below.
const QTimeZone berlin("Europe/Berlin");

// sys_days counts from the Unix epoch in UTC, so no local zone enters the sum. Without a time the
// result is midnight.
Instant utc(year_month_day date, microseconds time = {})
{
    return sys_days(date) + time;
}

} // namespace

class TestLastRunTime : public QObject
{
    Q_OBJECT

private slots:
    void writesTheLocalTime_data()
    {
        QTest::addColumn<Instant>("instant");
        QTest::addColumn<QTimeZone>("zone");
        QTest::addColumn<QString>("text");

        // 10:05:09 UTC is 12:05:09 in Berlin, as summer time adds two hours.
        const auto summer = utc(2024y / July / 1, 10h + 5min + 9s);
        QTest::newRow("summer time") << summer + 123456us << berlin << "2024-07-01T12:05:09.123456";
        // The fraction has three digits when the microseconds are whole milliseconds, and six
        // otherwise: 123000 gives .123 and 123456 gives .123456.
        QTest::newRow("no microseconds") << summer + 123000us << berlin << "2024-07-01T12:05:09.123";
        QTest::newRow("whole second") << summer << berlin << "2024-07-01T12:05:09.000";
        QTest::newRow("one microsecond") << summer + 1us << berlin << "2024-07-01T12:05:09.000001";
        // Rounded to milliseconds this would become 1000 and carry into the next second.
        QTest::newRow("not rounded up") << summer + 999600us << berlin << "2024-07-01T12:05:09.999600";
        QTest::newRow("winter time") << utc(2024y / January / 9, 8h) << berlin << "2024-01-09T09:00:00.000";
        // 23:30 UTC plus one hour is past midnight, so the day, month and year all change.
        QTest::newRow("into the new year")
            << utc(2024y / December / 31, 23h + 30min) << berlin << "2025-01-01T00:30:00.000";
        QTest::newRow("another zone") << summer << QTimeZone("America/New_York") << "2024-07-01T06:05:09.000";
        QTest::newRow("utc") << utc(2024y / February / 29, 23h + 59min + 59s + 999999us) << QTimeZone::utc()
                             << "2024-02-29T23:59:59.999999";
    }

    void writesTheLocalTime()
    {
        QFETCH(Instant, instant);
        QFETCH(QTimeZone, zone);
        QFETCH(QString, text);
        // An identifier missing from the system's time zone data gives an invalid zone. Stopping
        // here tells that apart from a wrong text.
        QVERIFY(zone.isValid());
        QCOMPARE(LastRunTime::format(instant, zone), text);
        // The comparison is exact, so the text must keep every microsecond of the instant.
        QCOMPARE(LastRunTime::parse(text, zone), instant);
    }

    // These rows are only read, never written back: 02:30 in the skipped hour would come back as
    // 03:30.
    void readsEveryTextOfTheForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Instant>("instant");

        // Daylight-saving time begins at 02:00, which becomes 03:00: read as a clock that was not
        // moved forward would show it.
        QTest::newRow("skipped hour") << "2024-03-31T02:30:00.000" << utc(2024y / March / 31, 1h + 30min);
        // The same instant as the row above: 02:30 at one hour ahead and 03:30 at two hours ahead
        // are both 01:30 UTC.
        QTest::newRow("after the skip") << "2024-03-31T03:30:00.000" << utc(2024y / March / 31, 1h + 30min);
        // It ends at 03:00, which becomes 02:00 again: the first of the two.
        QTest::newRow("repeated hour") << "2024-10-27T02:30:00.000" << utc(2024y / October / 27, 30min);
        // By now the clock is one hour ahead again, so 03:00 is 02:00 UTC. The row above is still
        // two hours ahead, at 00:30 UTC.
        QTest::newRow("after the repeat") << "2024-10-27T03:00:00.000" << utc(2024y / October / 27, 2h);
    }

    void readsEveryTextOfTheForm()
    {
        QFETCH(QString, text);
        QFETCH(Instant, instant);
        QCOMPARE(LastRunTime::parse(text, berlin), instant);
    }

    // Compares text with text, so the zone's offset in the year 0 need not be known here. The
    // middle value lies just before the Unix epoch in local time.
    void readsTheWholeRangeOfYears()
    {
        for (const QString text :
             {"0000-01-01T00:00:00.000", "1969-12-31T23:59:59.999999", "9999-12-31T23:59:59.999999"})
            QCOMPARE(LastRunTime::format(LastRunTime::parse(text, berlin), berlin), text);
    }

    void elapsedTimeIsRealTimeAcrossAChangeOfTheClock()
    {
        // The wall clock shows 24 hours between these two moments, but only 23 passed in spring
        // and 25 in autumn.
        const Instant spring = LastRunTime::parse("2024-03-31T12:00:00.000", berlin);
        QCOMPARE(spring - LastRunTime::parse("2024-03-30T12:00:00.000", berlin), microseconds(23h));
        const Instant autumn = LastRunTime::parse("2024-10-27T12:00:00.000", berlin);
        QCOMPARE(autumn - LastRunTime::parse("2024-10-26T12:00:00.000", berlin), microseconds(25h));
    }

    void anyOtherTextIsAFormatError_data()
    {
        QTest::addColumn<QString>("text");
        // Each text breaks the form in one way or a few: a missing part, a wrong number of
        // fraction digits, a zone suffix, stray white space, a field that is too short or out of
        // range, or a date that does not exist. The last one writes the year in Arabic-Indic
        // digits, which a Unicode-aware digit test would accept.
        for (const char *text : {"",
                                 "yesterday",
                                 "2024-07-01",
                                 "2024-07-01T12:00:00",
                                 "2024-07-01T12:00:00.",
                                 "2024-07-01T12:00:00.12",
                                 "2024-07-01T12:00:00.1234",
                                 "2024-07-01T12:00:00.1234567",
                                 "2024-07-01 12:00:00.000",
                                 "2024-07-01T12:00:00.000Z",
                                 "2024-07-01T12:00:00.000+02:00",
                                 "2024-07-01T12:00:00.000\n",
                                 " 2024-07-01T12:00:00.000",
                                 "24-07-01T12:00:00.000",
                                 "2024-7-01T12:00:00.000",
                                 "2024-00-01T12:00:00.000",
                                 "2024-13-01T12:00:00.000",
                                 "2024-07-00T12:00:00.000",
                                 "2024-06-31T12:00:00.000",
                                 "2023-02-29T12:00:00.000",
                                 "2024-07-01T24:00:00.000",
                                 "2024-07-01T12:60:00.000",
                                 "2024-07-01T12:00:60.000",
                                 "2024-07-01t12:00:00.000",
                                 "+2024-07-01T12:00:00.000",
                                 "\u0662\u0660\u0662\u0664-07-01T12:00:00.000"})
            QTest::newRow(text) << QString::fromUtf8(text);
    }

    void anyOtherTextIsAFormatError()
    {
        QFETCH(QString, text);
        try {
            // Reading must throw. If it returns, the next line fails the test, and an exception of
            // another type is not caught here.
            LastRunTime::parse(text, berlin);
            QFAIL("read without complaint");
        } catch (const SettingsError &error) {
            // The text is quoted unchanged, even when it is empty or ends in a newline.
            QCOMPARE(
                error.message(),
                QStringLiteral("The stored time of the last automatic run cannot be read: '%1'").arg(text));
        }
    }
};

QTEST_GUILESS_MAIN(TestLastRunTime)
#include "test_last_run_time.moc"
