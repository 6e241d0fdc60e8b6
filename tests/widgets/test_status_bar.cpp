/*
 * Checks the StatusBar widget: which colour a status text gets, and how the line shares its width
 * between the status and the profile and platform items. Some tests let a real SortingProvider
 * move through scanning and sorting and read the label after each change, while others call the
 * colour function or set the label's text directly. The label keeps the whole status apart from
 * the possibly shortened text on screen, so the tests read one or the other depending on whether
 * the state or the display matters.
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

// As each test creates its own provider and bar, a status left by one cannot reach the next.
class TestStatusBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    void statusColour_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QRgb>("colour");
        // The values are written as alpha, red, green and blue, with alpha at FF for opaque.
        const QRgb grey = 0xFF616161, red = 0xFFE74C3C, green = 0xFF27AE60, orange = 0xFFF39C12;
        QTest::newRow("ready") << "Ready" << grey;
        QTest::newRow("folder selected") << "Folder selected" << grey;
        QTest::newRow("scanning") << "Scanning folder..." << orange;
        QTest::newRow("folder missing") << "Folder does not exist" << grey;
        QTest::newRow("files found") << "3 files found" << grey;
        // This text holds both "Error" and "scanning"; red has to win over the orange of a running
        // scan. The row with "failed" and "Sorted" does the same for red against green.
        QTest::newRow("scan error before scanning") << "Error scanning folder: Permission denied" << red;
        QTest::newRow("sorting") << "Sorting files..." << orange;
        QTest::newRow("progress") << "Sorting... 2/3 files" << orange;
        QTest::newRow("dry run") << "Dry run completed - Preview 3 files to be sorted" << green;
        QTest::newRow("success") << "Successfully sorted 3 files!" << green;
        QTest::newRow("failed before sorted") << "Sorted 3 files, 1 failed" << red;
        QTest::newRow("sort error") << "Error sorting files: No space left on device" << red;
        QTest::newRow("error in a description") << "Sorted 3 files? error" << red;
        // "SORTED" sits inside this word in capitals, so matching has to ignore case and word
        // boundaries.
        QTest::newRow("inside a longer word, any case") << "UNSORTEDNESS" << green;
    }

    void statusColour()
    {
        QFETCH(QString, status);
        QFETCH(QRgb, colour);
        // The colour is worked out from the text alone, with no bar or provider needed.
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
        // Measured while the status is still "Ready", the shortest text of this test, and compared
        // after each longer one. The position is taken in the bar's coordinates so that moves of
        // parent widgets count too.
        const int left = profile->mapTo(&bar, QPoint()).x();

        provider.setSelectedFolder(folder.path());
        // Reads the full text, so the wait does not depend on whether the label had to shorten it.
        QTRY_COMPARE(bar.findChild<ElidedLabel *>()->fullText(), QStringLiteral("Scanning folder..."));
        QCOMPARE(profile->mapTo(&bar, QPoint()).x(), left);
        gate.open();
        QTRY_COMPARE(bar.findChild<ElidedLabel *>()->fullText(), QStringLiteral("1 files found"));
        QCOMPARE(profile->mapTo(&bar, QPoint()).x(), left);
        // Dry run is still on, so this ends in the longest status of the sequence without moving
        // the file.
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

        auto *status = bar.findChild<ElidedLabel *>();
        QCOMPARE(status->text(), QStringLiteral("Ready"));
        QCOMPARE(textColor(status), QColor(0xFF616161));
        QVERIFY(shows(&bar, "Status:"));
        QVERIFY(shows(&bar, "Profile:"));
        QCOMPARE(textColor(label(&bar, "Default")), QColor(0xFF616161));
        QVERIFY(shows(&bar, "Platform:"));
        // The name differs between systems, so it is taken from the provider instead of being
        // written out.
        QCOMPARE(textColor(label(&bar, provider.platformName())), QColor(0xFF5B8DEF));

        provider.setSelectedFolder(folder.path());
        // The gate keeps the scan unfinished, so the orange colour can be read before the result
        // replaces it.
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
        // Refusing to list the folder ends the scan in an error, whose text is long enough to
        // overflow the narrow bar set up below.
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
        // The status is cut at its end, so its beginning, which says what happened, stays
        // readable.
        QVERIFY2(status->text().endsWith(QChar(0x2026)), qPrintable(status->text()));
        QVERIFY(status->text().size() < whole.size());
        QCOMPARE(status->toolTip(), whole);
        QCOMPARE(textColor(status), QColor(0xFFE74C3C));
        // The other items have given way before the status was cut.
        QVERIFY(!label(&bar, provider.platformName())->isVisibleTo(&bar));
        QVERIFY(!label(&bar, "Default")->isVisibleTo(&bar));
        // The keyboard reaches the status, and its focus shows the whole text.
        QCOMPARE(status->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        QCOMPARE(status->accessibleName(), whole);

        // Widening by twice the text's width leaves room for the whole status and for the items
        // that were hidden. The tooltip must then be empty again, since nothing is cut any more.
        bar.resize(bar.width() + 2 * status->fontMetrics().horizontalAdvance(whole), bar.height());
        QTRY_COMPARE(status->text(), whole);
        QVERIFY(status->toolTip().isEmpty());
        QVERIFY(label(&bar, provider.platformName())->isVisibleTo(&bar));
    }

    // The longest of the texts the status line shows, at the window's default width and at its
    // narrowest: never cut; at the narrowest the other items make room.
    void theLongestStatusTextsAreNeverCut_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("allItems");
        const QStringList longest{
            QStringLiteral("Dry run completed - Preview 100000 files to be sorted"),
            QStringLiteral("Sorted 100000 files, 100000 failed"),
            QStringLiteral("Successfully sorted 100000 files!"),
            QStringLiteral("Sorting... 100000/100000 files"),
            QStringLiteral("Sorted 100000 files, 1000 failed, 1000 in use left in place"),
        };
        for (const QString &status : longest) {
            // The width is part of the row's name, so a failure tells which of the two cases
            // broke. At 900 the last column expects the other items to stay, and at 480 it expects
            // them to give way.
            QTest::addRow("900: %s", qPrintable(status)) << 900 << status << true;
            QTest::addRow("480: %s", qPrintable(status)) << 480 << status << false;
        }
    }

    void theLongestStatusTextsAreNeverCut()
    {
        QFETCH(int, width);
        QFETCH(QString, status);
        QFETCH(bool, allItems);
        SortingProvider provider;
        StatusBar bar(provider);
        bar.resize(width, bar.sizeHint().height());
        bar.show();
        auto *shown = bar.findChild<ElidedLabel *>();
        // Bypasses the provider, as reaching these texts through it would take 100000 files.
        shown->setFullText(status);
        // Set on the label itself: the bar fits its items at the next resize.
        bar.resize(width, bar.height() + 1);
        if (allItems) {
            QTRY_COMPARE(shown->text(), status);
            QVERIFY(shown->toolTip().isEmpty());
            QVERIFY(label(&bar, "Default")->isVisibleTo(&bar));
            QVERIFY(label(&bar, provider.platformName())->isVisibleTo(&bar));
            return;
        }
        // Narrow, the other items give way first: only a status wider than the whole line is cut,
        // and then it has all of the line and is whole in its tooltip.
        QVERIFY(!label(&bar, provider.platformName())->isVisibleTo(&bar));
        // The room from the label's left edge to 24 pixels before the bar's right edge. With a
        // width of 480 and a label at x = 100 this is 480 - 48 - 100 + 24 = 356.
        const int line = bar.width() - 2 * 24 - shown->mapTo(&bar, QPoint()).x() + 24;
        // Text widths depend on the font of the machine, so which branch a status takes is decided
        // here and not in the data table.
        if (shown->fontMetrics().horizontalAdvance(status) < line) {
            QTRY_COMPARE(shown->text(), status);
        } else {
            QVERIFY(!label(&bar, "Default")->isVisibleTo(&bar));
            // Maps the label's right edge into the bar: a status that is cut must reach the
            // margin, or room would have been left unused.
            QTRY_COMPARE(shown->mapTo(&bar, QPoint(shown->width(), 0)).x(), bar.width() - 24);
            QCOMPARE(shown->toolTip(), status);
        }
    }
};

QTEST_MAIN(TestStatusBar)
#include "test_status_bar.moc"
