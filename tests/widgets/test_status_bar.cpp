/*
 * Checks how a StatusBar shows the state of its SortingProvider: the colour chosen for a status
 * text, the position of the items beside it, and the cutting of a text that doesn't fit. The
 * colour test calls a static function on plain strings. The others build a real bar over a real
 * provider, select a temporary folder and wait for the label to follow. A gate or a failing file
 * system is passed to the provider before a folder is selected, so that the state under test can
 * be held or forced.
 */
#include "providers/sorting_provider.h"
#include "support/scan_gate.h"
#include "support/temp_folder.h"
#include "support/widget_probe.h"
#include "theme/app_theme.h"
#include "widgets/elided_label.h"
#include "widgets/status_bar.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

using namespace WidgetProbe;

class TestStatusBar : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. The theme has to be on the application by then, since later
    // tests compare the labels' text colours with fixed values.
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    // Supplies the rows of statusColour, which Qt Test pairs by the _data suffix. The values are
    // typed as QRgb because a streamed value must have exactly the type of its column.
    void statusColour_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QRgb>("colour");
        const QRgb grey = 0xFF616161, red = 0xFFE74C3C, green = 0xFF27AE60, orange = 0xFFF39C12;
        QTest::newRow("ready") << "Ready" << grey;
        QTest::newRow("folder selected") << "Folder selected" << grey;
        QTest::newRow("scanning") << "Scanning folder..." << orange;
        QTest::newRow("folder missing") << "Folder does not exist" << grey;
        QTest::newRow("files found") << "3 files found" << grey;
        // Contains "scanning" too, which alone would give orange, so the error has to win over it.
        QTest::newRow("scan error before scanning") << "Error scanning folder: Permission denied" << red;
        QTest::newRow("sorting") << "Sorting files..." << orange;
        QTest::newRow("progress") << "Sorting... 2/3 files" << orange;
        QTest::newRow("dry run") << "Dry run completed - Preview 3 files to be sorted" << green;
        QTest::newRow("success") << "Successfully sorted 3 files!" << green;
        // "Sorted" alone would give green; one failure among the sorted files must turn the whole
        // status red.
        QTest::newRow("failed before sorted") << "Sorted 3 files, 1 failed" << red;
        QTest::newRow("sort error") << "Error sorting files: No space left on device" << red;
        QTest::newRow("error in a description") << "Sorted 3 files? error" << red;
        // Pins matching by substring without regard to case: "UNSORTEDNESS" contains "sorted" once
        // lowered, so it is green.
        QTest::newRow("inside a longer word, any case") << "UNSORTEDNESS" << green;
    }

    void statusColour()
    {
        QFETCH(QString, status);
        QFETCH(QRgb, colour);
        QCOMPARE(StatusBar::statusColor(status), QColor(colour));
    }

    // However long the status grows, the items after it stay where they are.
    void theProfileKeepsItsPlace()
    {
        TempFolder folder;
        folder.write("a.jpg");
        ScanGate gate;
        SortingProvider provider({gate.fileSystem()});
        StatusBar bar(provider);
        bar.resize(900, bar.sizeHint().height());
        bar.show();
        QLabel *profile = label(&bar, "Profile:");
        // Measured in the bar's coordinates while the first status still shows. The bar must be
        // shown by now, or its layout would not have placed the label yet.
        const int left = profile->mapTo(&bar, QPoint()).x();

        provider.setSelectedFolder(folder.path());
        // The scan waits at the gate, so this passing state lasts long enough to be measured.
        // fullText() is compared because text() may be elided.
        QTRY_COMPARE(bar.findChild<ElidedLabel *>()->fullText(), QStringLiteral("Scanning folder..."));
        QCOMPARE(profile->mapTo(&bar, QPoint()).x(), left);
        gate.open();
        QTRY_COMPARE(bar.findChild<ElidedLabel *>()->fullText(), QStringLiteral("1 files found"));
        QCOMPARE(profile->mapTo(&bar, QPoint()).x(), left);
        // No option was changed, so sorting ends in a dry run, whose message is the longest of the
        // three measured here.
        provider.sortFiles();
        QTRY_COMPARE(bar.findChild<ElidedLabel *>()->fullText(),
                     QStringLiteral("Dry run completed - Preview 1 files to be sorted"));
        QCOMPARE(profile->mapTo(&bar, QPoint()).x(), left);
    }

    void showsTheStatusInItsColourBesideProfileAndPlatform()
    {
        TempFolder folder;
        folder.write("a.jpg");
        ScanGate gate;
        SortingProvider provider({gate.fileSystem()});
        StatusBar bar(provider);
        bar.resize(900, bar.sizeHint().height());
        bar.show();

        // The same label is kept for the whole test: a new status changes its text and colour, not
        // the widget.
        auto *status = bar.findChild<ElidedLabel *>();
        QCOMPARE(status->text(), QStringLiteral("Ready"));
        QCOMPARE(textColor(status), QColor(0xFF616161));
        QVERIFY(shows(&bar, "Status:"));
        QVERIFY(shows(&bar, "Profile:"));
        QCOMPARE(textColor(label(&bar, "Default")), QColor(0xFF616161));
        QVERIFY(shows(&bar, "Platform:"));
        QCOMPARE(textColor(label(&bar, provider.platformName())), QColor(0xFF5B8DEF));

        provider.setSelectedFolder(folder.path());
        QTRY_COMPARE(status->text(), QStringLiteral("Scanning folder..."));
        QCOMPARE(textColor(status), QColor(0xFFF39C12));
        gate.open();
        QTRY_COMPARE(status->text(), QStringLiteral("1 files found"));
        QCOMPARE(textColor(status), QColor(0xFF616161));
        QVERIFY(shows(&bar, "Default"));
    }

    void aStatusLongerThanTheBarIsCutAndWholeInItsTooltip()
    {
        TempFolder folder;
        auto fileSystem = std::make_shared<FaultFileSystem>();
        // Every listing fails with EACCES. This is set before the folder is selected, because the
        // selection starts the scan.
        fileSystem->onList = [](const QString &) {
            return EACCES;
        };
        SortingProvider provider({fileSystem});
        StatusBar bar(provider);
        bar.resize(420, bar.sizeHint().height());
        bar.show();
        provider.setSelectedFolder(folder.path());

        auto *status = bar.findChild<ElidedLabel *>();
        QTRY_VERIFY(status->fullText().startsWith(QStringLiteral("Error scanning folder: ")));
        const QString whole = provider.statusMessage();
        QCOMPARE(status->fullText(), whole);
        // The shown text is the start of the message and ends in one ellipsis character, U+2026,
        // not three dots.
        QVERIFY2(status->text().endsWith(QChar(0x2026)), qPrintable(status->text()));
        QVERIFY(status->text().size() < whole.size());
        QCOMPARE(status->toolTip(), whole);
        QCOMPARE(textColor(status), QColor(0xFFE74C3C));
        // The platform item keeps its place at the right end.
        QLabel *platform = label(&bar, provider.platformName());
        // Maps the label's right edge into the bar: a label at x 340 that is 60 wide ends at 400,
        // within 420.
        QVERIFY(platform->mapTo(&bar, QPoint(platform->width(), 0)).x() <= bar.width());

        // Adds twice the width of the message, so it fits whatever the font: a message 300 wide
        // takes the bar from 420 to 1020. The tooltip must then go, as nothing is hidden any more.
        bar.resize(bar.width() + 2 * status->fontMetrics().horizontalAdvance(whole), bar.height());
        QTRY_COMPARE(status->text(), whole);
        QVERIFY(status->toolTip().isEmpty());
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestStatusBar)
#include "test_status_bar.moc"
