/*
 * Pins down the mapping between each AutoSortFrequency value and its list position, name, label
 * and text form, then checks how text is parsed back. Both tests are data-driven: Qt Test calls
 * the slot ending in _data first, then runs the slot of the same name once per row. Parsing is
 * exact, and text that matches no name falls back to disabled.
 */
#include "services/scheduling/auto_sort_frequency.h"

#include <QtTest>

class TestAutoSortFrequency : public QObject
{
    Q_OBJECT

private slots:
    void eachValueHasItsPositionNameAndLabel_data()
    {
        QTest::addColumn<AutoSortFrequency>("frequency");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");

        QTest::newRow("disabled") << AutoSortFrequency::disabled << 0 << "disabled"
                                  << "Disabled";
        QTest::newRow("hourly") << AutoSortFrequency::hourly << 1 << "hourly"
                                << "Every Hour";
        QTest::newRow("daily") << AutoSortFrequency::daily << 2 << "daily"
                               << "Daily";
        QTest::newRow("weekly") << AutoSortFrequency::weekly << 3 << "weekly"
                                << "Once a Week";
        QTest::newRow("onLogin") << AutoSortFrequency::onLogin << 4 << "onLogin"
                                 << "On Every Login";
        QTest::newRow("whenFilesArrive") << AutoSortFrequency::whenFilesArrive << 5 << "whenFilesArrive"
                                         << "When files arrive";
    }

    void eachValueHasItsPositionNameAndLabel()
    {
        QFETCH(AutoSortFrequency, frequency);
        QFETCH(int, position);
        QFETCH(QString, name);
        QFETCH(QString, label);
        QCOMPARE(AutoSortFrequencies::position(frequency), position);
        // Checks the reverse lookup too, so reordering the list without changing the positions
        // fails here.
        QCOMPARE(AutoSortFrequencies::values.at(position), frequency);
        QCOMPARE(AutoSortFrequencies::name(frequency), name);
        QCOMPARE(AutoSortFrequencies::displayName(frequency), label);
        // For weekly this expects "AutoSortFrequency.weekly", a form that fromString does not
        // accept; it reads only the bare name.
        QCOMPARE(AutoSortFrequencies::toString(frequency), "AutoSortFrequency." + name);
        QCOMPARE(AutoSortFrequencies::fromString(name), frequency);
    }

    void anyOtherTextIsDisabled_data()
    {
        QTest::addColumn<QString>("text");
        // Near misses: wrong case, stray spaces, a label, the prefixed form and a position. Even
        // "3", the position of weekly, must give disabled.
        for (const char *text : {"", "Weekly", "WEEKLY", " weekly", "weekly ", "onlogin", "Once a Week",
                                 "AutoSortFrequency.weekly", "3", "monthly"})
            QTest::newRow(text) << QString::fromUtf8(text);
    }

    void anyOtherTextIsDisabled()
    {
        QFETCH(QString, text);
        QCOMPARE(AutoSortFrequencies::fromString(text), AutoSortFrequency::disabled);
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAutoSortFrequency)
#include "test_auto_sort_frequency.moc"
