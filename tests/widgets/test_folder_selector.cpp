/*
 * Checks the folder line of the window: the path it shows, how a long path is shortened, and that
 * its button reports presses. The path travels from the provider to an ElidedLabel, which keeps
 * the full text beside the possibly shortened one it displays. The button goes the other way and
 * just calls the function given to the constructor. Two tests hold the scan with a gate to show
 * that neither direction waits for it.
 */
#include "providers/sorting_provider.h"
#include "support/scan_gate.h"
#include "support/temp_folder.h"
#include "support/widget_probe.h"
#include "theme/app_theme.h"
#include "widgets/elided_label.h"
#include "widgets/folder_selector.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace WidgetProbe;

class TestFolderSelector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    void showsThePlaceholderThenThePathBeforeTheScanEnds()
    {
        TempFolder folder;
        folder.write("a.jpg");
        ScanGate gate;
        SortingProvider provider({gate.fileSystem()});
        FolderSelector selector(provider, [] {});
        selector.resize(700, selector.sizeHint().height());
        selector.show();
        auto *path = selector.findChild<ElidedLabel *>();

        QVERIFY(shows(&selector, "Select Folder"));
        QCOMPARE(path->text(), QStringLiteral("/path/to/your/folder"));
        // Grey marks the placeholder; a chosen path gets the darker colour checked further down.
        QCOMPARE(textColor(path), QColor(0xFF9E9E9E));

        provider.setSelectedFolder(folder.path());
        QTRY_COMPARE(path->fullText(), folder.path());
        // The temporary path may be too long for the label and lose its middle, so only its first
        // 20 characters are compared here.
        QVERIFY(path->text().startsWith(folder.path().left(20)));
        // Checked after the path has appeared, which proves that the label did not wait for the
        // scan.
        QVERIFY(provider.isScanning());
        QCOMPARE(textColor(path), QColor(0xFF2C3E50));
        // Lets the held scan go before the provider and the gate are destroyed at the end of the
        // test.
        gate.open();
    }

    void browseIsAlwaysEnabledAndCallsBack()
    {
        TempFolder folder;
        ScanGate gate;
        SortingProvider provider({gate.fileSystem()});
        int calls = 0;
        FolderSelector selector(provider, [&] { ++calls; });
        selector.show();
        auto *browse = selector.findChild<QPushButton *>();
        QCOMPARE(browse->text(), QStringLiteral("Browse"));

        provider.setSelectedFolder(folder.path());
        QTest::qWait(10);
        QVERIFY(provider.isScanning());
        QVERIFY(browse->isEnabled());
        QTest::mouseClick(browse, Qt::LeftButton);
        QTest::keyClick(browse, Qt::Key_Space);
        // One call from the click and one from the Space key, both while the scan is still held.
        QCOMPARE(calls, 2);
        gate.open();
    }

    void aLongPathLosesItsMiddleAndTheButtonKeepsItsSize()
    {
        SortingProvider provider;
        FolderSelector selector(provider, [] {});
        selector.resize(500, selector.sizeHint().height());
        selector.show();
        auto *browse = selector.findChild<QPushButton *>();
        const QRect before = browse->geometry();

        // 324 characters, far more than fit in 500 pixels. The folder does not have to exist, as
        // the test looks only at the text.
        const QString longPath =
            QStringLiteral("/home/someone/") + QString(300, u'x') + QStringLiteral("/Downloads");
        provider.setSelectedFolder(longPath);
        auto *path = selector.findChild<ElidedLabel *>();
        QTRY_COMPARE(path->fullText(), longPath);
        // The folder's own name, at the end, stays in view.
        QVERIFY(path->text().contains(QChar(0x2026)));
        QVERIFY(path->text().startsWith(QStringLiteral("/home/")));
        QVERIFY(path->text().endsWith(QStringLiteral("x/Downloads")));
        QCOMPARE(path->toolTip(), longPath);
        // The size is compared and not the position, and the next check keeps the button's right
        // edge inside the selector, so the long path cannot push it out.
        QCOMPARE(browse->size(), before.size());
        QVERIFY(browse->geometry().right() < selector.width());
        // An unchanged height shows that the path did not wrap onto a second line.
        QCOMPARE(selector.height(), selector.sizeHint().height());
    }
};

QTEST_MAIN(TestFolderSelector)
#include "test_folder_selector.moc"
