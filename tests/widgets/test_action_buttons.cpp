#include "providers/sorting_provider.h"
#include "support/scan_gate.h"
#include "support/temp_folder.h"
#include "theme/app_theme.h"
#include "widgets/action_buttons.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class TestActionButtons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    void enabledOnlyWithAFolderAndNothingRunning()
    {
        TempFolder folder;
        folder.write("a.jpg");
        ScanGate gate;
        SortingProvider provider({gate.fileSystem()});
        ActionButtons buttons(provider);
        buttons.show();
        auto *button = buttons.findChild<QPushButton *>();

        QCOMPARE(button->text(), QStringLiteral("Sort"));
        QVERIFY(!button->isEnabled());

        provider.setSelectedFolder(folder.path());
        QTest::qWait(10);
        QVERIFY(provider.isScanning());
        QVERIFY(!button->isEnabled());

        gate.open();
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Sort"));
        // Neither dry run nor the plan takes part.
        provider.toggleDryRun(false);
        QTest::qWait(10);
        QVERIFY(button->isEnabled());
    }

    void pressingItShowsSortingUntilTheRunEnds()
    {
        TempFolder folder;
        folder.write("a.jpg");
        folder.write("b.txt");
        SortingProvider provider;
        ActionButtons buttons(provider);
        buttons.show();
        auto *button = buttons.findChild<QPushButton *>();
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(button->isEnabled());

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(provider.isSorting());
        QTRY_COMPARE(button->text(), QStringLiteral("Sorting..."));
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->accessibleName(), QStringLiteral("Sorting..."));

        QTRY_COMPARE(button->text(), QStringLiteral("Sort"));
        QVERIFY(button->isEnabled());
        QCOMPARE(provider.statusMessage(),
                 QStringLiteral("Dry run completed - Preview 2 files to be sorted"));
    }

    void theKeyboardPressesItToo()
    {
        TempFolder folder;
        folder.write("a.jpg");
        SortingProvider provider;
        provider.toggleDryRun(false);
        ActionButtons buttons(provider);
        buttons.show();
        auto *button = buttons.findChild<QPushButton *>();
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(button->isEnabled());

        QCOMPARE(button->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        QTest::keyClick(button, Qt::Key_Space);
        QTRY_COMPARE(provider.statusMessage(), QStringLiteral("Successfully sorted 1 files!"));
        QVERIFY(folder.exists("Pictures/a.jpg"));
    }

    void withAnEmptyPlanPressingChangesNothing()
    {
        TempFolder folder;
        SortingProvider provider;
        ActionButtons buttons(provider);
        buttons.show();
        auto *button = buttons.findChild<QPushButton *>();
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(button->isEnabled());
        const QString status = provider.statusMessage();

        QTest::mouseClick(button, Qt::LeftButton);
        QTest::qWait(20);
        QCOMPARE(button->text(), QStringLiteral("Sort"));
        QVERIFY(button->isEnabled());
        QCOMPARE(provider.statusMessage(), status);
    }
};

QTEST_MAIN(TestActionButtons)
#include "test_action_buttons.moc"
