/*
 * Checks how a wait in milliseconds is put into words, such as "in 59 minutes". A table of rows
 * feeds one comparison, and most rows sit at the edge of a unit, where the wording changes.
 */
#include "services/scheduling/due_time.h"

#include <QtTest>

class TestDueTime : public QObject
{
    Q_OBJECT

private slots:
    void countsDownInWholeUnits_data()
    {
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<QString>("words");
        constexpr qint64 minute = 60'000;
        constexpr qint64 hour = 60 * minute;
        constexpr qint64 day = 24 * hour;
        QTest::newRow("due now") << qint64(0) << "in less than a minute";
        QTest::newRow("the last minute") << minute << "in less than a minute";
        QTest::newRow("one minute more") << minute + 1 << "in 1 minute";
        // A unit is named only once the wait is longer than it: 3,600,000 ms still gives 59
        // minutes, and 3,600,001 ms gives 1 hour.
        QTest::newRow("an hour from now") << hour << "in 59 minutes";
        QTest::newRow("an hour, a millisecond gone") << hour - 1 << "in 59 minutes";
        QTest::newRow("one hour more") << hour + 1 << "in 1 hour";
        QTest::newRow("a day from now") << day << "in 23 hours";
        QTest::newRow("one day more") << day + 1 << "in 1 day";
        // Whole days are the largest unit expected here.
        QTest::newRow("a week from now") << 7 * day << "in 6 days";
    }

    void countsDownInWholeUnits()
    {
        QFETCH(qint64, milliseconds);
        QFETCH(QString, words);
        QCOMPARE(DueTime::inWords(milliseconds), words);
    }
};

QTEST_APPLESS_MAIN(TestDueTime)
#include "test_due_time.moc"
