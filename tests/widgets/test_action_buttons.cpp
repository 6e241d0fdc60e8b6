/*
 * Drives the sort button and its stop button against a real SortingProvider over temporary
 * folders. A click or key press starts a run in the provider, and the buttons follow its state on
 * later turns of the event loop, so the checks mostly wait with QTRY. States that pass quickly are
 * stretched to be seen: a gate holds the scan, a lock taken on the folder holds the undo, and a
 * slowed rename holds a real run. The provider is declared before the widget that refers to it and
 * so outlives it.
 */
#include "providers/sorting_provider.h"
#include "services/sorting/folder_run_lock.h"
#include "support/fault_file_system.h"
#include "support/scan_gate.h"
#include "support/temp_folder.h"
#include "theme/app_theme.h"
#include "widgets/accent_button.h"
#include "widgets/action_buttons.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <qcoro/qcorotask.h>
#include <thread>

namespace {

// Hidden children are found as well, so this works before a run has shown the button. Both
// captions count, so the button is found whichever it bears; with neither there the result is
// null.
QAbstractButton *stopButton(ActionButtons &buttons)
{
    const auto found = buttons.findChildren<QPushButton *>();
    for (QPushButton *candidate : found) {
        if (candidate->text() == QStringLiteral("Stop") || candidate->text() == QStringLiteral("Stopping..."))
            return candidate;
    }
    return nullptr;
}

} // namespace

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
        // Turns the event loop so that a wrong change of the button would have time to show; the
        // closed gate keeps the scan going meanwhile.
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

        // While an undo brings the files back there is nothing to sort yet; the undo is held up by
        // another program's run of the folder for as long as the test needs.
        QCoro::waitFor(provider.sortFiles());
        QTRY_VERIFY(provider.lastRunId() && !provider.isScanning());
        FolderRunLock::Attempt held =
            FolderRunLock::tryTake(folder.path(), FolderRunLock::defaultLockFolder());
        QVERIFY(held.lock);
        // The task is kept instead of awaited: it starts at once and stops at the held lock, which
        // leaves the test free to look at the button.
        QCoro::Task<> undo = provider.undoRun(*provider.lastRunId());
        QVERIFY(provider.isUndoing());
        QTRY_VERIFY(!button->isEnabled());
        // The lock goes before the wait; waiting first would hold up the undo with the test's own
        // lock.
        held.lock.reset();
        QCoro::waitFor(std::move(undo));
        QTRY_VERIFY(button->isEnabled());
        QVERIFY(folder.exists("a.jpg"));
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
        // Busy, it takes no press; a dry run has nothing to stop.
        QVERIFY(qobject_cast<AccentButton *>(button)->isBusy());
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->accessibleName(), QStringLiteral("Sorting..."));
        QVERIFY(!stopButton(buttons)->isVisible());
        // The spinner is drawn in the busy text colour, which stands out from the light fill.
        const QImage icon = button->icon().pixmap(20, 20).toImage();
        // Looks for one nearly opaque pixel of the ink. rgb() leaves out the alpha, which is
        // tested apart, and the loops use the image's own size, as the pixmap can be larger than
        // 20 on a scaled screen.
        bool inked = false;
        for (int y = 0; y < icon.height() && !inked; ++y) {
            for (int x = 0; x < icon.width() && !inked; ++x)
                inked =
                    icon.pixelColor(x, y).alpha() > 200 && icon.pixelColor(x, y).rgb() == AppTheme::busyInk;
        }
        QVERIFY(inked);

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

        // A file added after the run enters the plan with a new scan. Both runs end with the same
        // message, so the moved file is what tells them apart.
        folder.write("b.jpg");
        QCoro::waitFor(provider.scanFolder());
        QTRY_VERIFY(button->isEnabled() && button->text() == QStringLiteral("Sort"));
        QTest::keyClick(button, Qt::Key_Return);
        QTRY_COMPARE(provider.statusMessage(), QStringLiteral("Successfully sorted 1 files!"));
        QVERIFY(folder.exists("Pictures/b.jpg"));
    }

    // A real run shows "Stop" beside the busy button, which has the focus while the run goes on; the
    // run ends after the file under way, and the focus goes back to the sort button.
    void stopEndsARealRun()
    {
        TempFolder folder;
        for (int i = 0; i < 600; ++i)
            folder.write(QStringLiteral("%1.jpg").arg(i));
        auto fs = std::make_shared<FaultFileSystem>();
        // Sleeps half a millisecond for a rename, so 600 renames take at least 300 ms, which
        // leaves time to press Stop.
        fs->onRename = [](const QByteArray &, const QByteArray &) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            return 0;
        };
        SortingProvider provider({fs});
        provider.toggleDryRun(false);
        ActionButtons buttons(provider);
        buttons.show();
        QVERIFY(QTest::qWaitForWindowExposed(&buttons));
        auto *button = buttons.findChild<QPushButton *>();
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(button->isEnabled());

        QAbstractButton *stop = stopButton(buttons);
        QVERIFY(!stop->isVisible());
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        // Busy, the sort button is disabled and its focus goes to "Stop".
        QTRY_VERIFY(stop->isVisible());
        QVERIFY(!button->isEnabled());
        QCOMPARE(QApplication::focusWidget(), stop);
        QVERIFY(provider.canStopSorting());
        QTest::keyClick(stop, Qt::Key_Space);
        QTRY_VERIFY(!provider.isSorting());
        QTRY_VERIFY(!stop->isVisible());
        QCOMPARE(QApplication::focusWidget(), button);
        // The count comes from the disk, not from the provider: with 40 files in Pictures the
        // message has to say 40. A count of 600 would mean that the stop came too late.
        const qsizetype moved = folder.list("Pictures").size();
        QVERIFY(moved < 600);
        QCOMPARE(provider.statusMessage(), QStringLiteral("Sorted %1 files, stopped").arg(moved));
        QCOMPARE(button->text(), QStringLiteral("Sort"));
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
        // Kept to compare with afterwards, since an empty plan still leaves the button enabled and
        // a press must not change the message.
        const QString status = provider.statusMessage();

        QTest::mouseClick(button, Qt::LeftButton);
        QTest::qWait(20);
        QCOMPARE(button->text(), QStringLiteral("Sort"));
        QVERIFY(button->isEnabled());
        QCOMPARE(provider.statusMessage(), status);
    }
};

// Supplies main with a QApplication. The moc output is included below because a class with
// Q_OBJECT is defined in this source file.
QTEST_MAIN(TestActionButtons)
#include "test_action_buttons.moc"
