/*
 * Takes the lock of a folder in the test itself, as another run would, and lets a sort or an undo
 * meet it. That run is either the Tidora program in a process of its own or a SortingProvider in
 * this one. The tests check that it waits or gives up and leaves the files alone meanwhile; where
 * it waits, they release the lock with reset() and check that it goes on.
 */
#include "providers/sorting_provider.h"
#include "services/sorting/folder_run_lock.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"
#include "theme/app_theme.h"
#include "widgets/status_bar.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <qcoro/qcorotask.h>

namespace {

// The same lock folder the program finds in this environment.
FolderRunLock::Attempt lockOf(const QString &folder)
{
    // The caller must keep the result for as long as the folder is to stay locked: a temporary one
    // gives the lock back at the end of its statement.
    return FolderRunLock::tryTake(folder, FolderRunLock::defaultLockFolder());
}

// Starts the program without waiting for it. With the display variables gone, sort and undo must
// work from the command line alone; the rest of the environment is passed on, so that both
// processes come to the same lock folder.
void startTidora(QProcess &process, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TIDORA_PROGRAM), arguments);
}

} // namespace

class TestFolderRunLock : public QObject
{
    Q_OBJECT

private slots:
    void oneHolderPerFolderWhateverThePath()
    {
        TempFolder folder;
        folder.makeFolder("inbox");
        folder.link("alias", folder.filePath("inbox"));
        FolderRunLock::Attempt first = lockOf(folder.filePath("inbox"));
        QVERIFY(first.lock);
        // The alias links to inbox, so the two paths differ in text and the lock has to go by the
        // folder itself.
        const FolderRunLock::Attempt second = lockOf(folder.filePath("alias"));
        QVERIFY(!second.lock);
        QVERIFY(second.busy);
        QVERIFY(lockOf(folder.path()).lock); // another folder has a lock of its own
        first.lock.reset();
        QVERIFY(lockOf(folder.filePath("alias")).lock);
        // Without a folder there is nothing to lock, and nothing keeps the run from going on.
        const FolderRunLock::Attempt none = lockOf(folder.filePath("missing"));
        // Lock and busy together tell three results apart: taken, held by another, and no folder
        // to lock.
        QVERIFY(!none.lock && !none.busy);
    }

    void theCommandLineGivesUpWhenAskedTo()
    {
        TempFolder folder;
        folder.write("a.jpg");
        const FolderRunLock::Attempt held = lockOf(folder.path());
        QVERIFY(held.lock);
        QProcess tidora;
        startTidora(tidora, {"sort", "--no-wait", folder.path()});
        QVERIFY(tidora.waitForFinished(60000));
        QCOMPARE(tidora.exitCode(), 2);
        QCOMPARE(tidora.readAllStandardError(),
                 "tidora: Another Tidora run is sorting " + folder.path().toUtf8() + "\n");
        QCOMPARE(tidora.readAllStandardOutput(), QByteArray("Another Tidora run is sorting this folder\n"));
        QVERIFY(folder.exists("a.jpg"));
    }

    // The second run waits for the first, then sorts what the first left, without counting the
    // files the first moved as failed.
    void theSecondRunWaitsAndPlansAnew()
    {
        TempFolder folder;
        for (const char *name : {"a.jpg", "b.pdf", "c.zip"})
            folder.write(name);
        FolderRunLock::Attempt held = lockOf(folder.path());
        QVERIFY(held.lock);
        QProcess tidora;
        startTidora(tidora, {"sort", "--json", folder.path()});
        QVERIFY(tidora.waitForStarted(10000));
        // A timeout is the wanted result: after a second and a half the program must still be
        // running, held up by the lock.
        QVERIFY(!tidora.waitForFinished(1500));
        QVERIFY(folder.exists("a.jpg"));
        QVERIFY(QDir().mkdir(folder.filePath("Pictures")));
        // Does by hand what the first run would have done under its lock, once the waiting program
        // has started.
        QVERIFY(QFile::rename(folder.filePath("a.jpg"), folder.filePath("Pictures/a.jpg")));
        held.lock.reset();
        QVERIFY(tidora.waitForFinished(60000));
        QCOMPARE(tidora.exitCode(), 0);
        const QJsonObject result = QJsonDocument::fromJson(tidora.readAllStandardOutput()).object();
        // Three files less the one already in Pictures make two. A plan made before the wait would
        // still list a.jpg at its old place.
        QCOMPARE(result["status"].toString(), QStringLiteral("Successfully sorted 2 files!"));
        QCOMPARE(result["failed"].toInt(), 0);
        QCOMPARE(tidora.readAllStandardError(), QByteArray());
    }

    // An undo of the folder's run waits for a sort of that folder in another program, or gives up.
    void anUndoWaitsForTheFolderToo()
    {
        TempFolder folder;
        folder.write("a.jpg");
        QProcess sorting;
        startTidora(sorting, {"sort", folder.path()});
        QVERIFY(sorting.waitForFinished(60000));
        QCOMPARE(sorting.exitCode(), 0);

        FolderRunLock::Attempt held = lockOf(folder.path());
        QVERIFY(held.lock);
        QProcess givingUp;
        // Undo is given no folder: it has to come to this one through the last run, the sort
        // above, and then meet its lock.
        startTidora(givingUp, {"undo", "--no-wait"});
        QVERIFY(givingUp.waitForFinished(60000));
        QCOMPARE(givingUp.exitCode(), 2);
        QCOMPARE(givingUp.readAllStandardOutput(), QByteArray("Another Tidora run is sorting this folder\n"));
        QVERIFY(folder.exists("Pictures/a.jpg"));

        QProcess waiting;
        startTidora(waiting, {"undo"});
        QVERIFY(waiting.waitForStarted(10000));
        QVERIFY(!waiting.waitForFinished(1500));
        QVERIFY(folder.exists("Pictures/a.jpg"));
        held.lock.reset();
        QVERIFY(waiting.waitForFinished(60000));
        QCOMPARE(waiting.exitCode(), 0);
        QCOMPARE(waiting.readAllStandardOutput(), QByteArray("Successfully restored 1 files!\n"));
        QCOMPARE(folder.list(), QStringList{"a.jpg"});
    }

    void theWindowSaysWhyItWaits()
    {
        TempFolder folder;
        folder.write("a.jpg");
        SortingProvider provider;
        provider.setSelectedFolder(folder.path());
        // Selecting the folder starts a scan. It has to end before the lock is taken, so that the
        // sort below is what waits.
        QTRY_VERIFY(!provider.isScanning());
        provider.toggleDryRun(false);
        FolderRunLock::Attempt held = lockOf(folder.path());
        QVERIFY(held.lock);
        // The task is kept and not waited for, since it cannot finish while this test holds the
        // lock; waiting here would hang.
        QCoro::Task<> run = provider.sortFiles();
        QTRY_COMPARE(provider.statusMessage(), QStringLiteral("Another Tidora run is sorting this folder"));
        QVERIFY(provider.isSorting());
        QVERIFY(provider.otherRunSorting());
        QCOMPARE(StatusBar::statusColor(provider.statusMessage()), QColor(AppTheme::mutedGrey));
        // The pause runs the event loop, so a provider that did not wait would have time to move
        // the file.
        QTest::qWait(500);
        QVERIFY(folder.exists("a.jpg"));
        held.lock.reset();
        QCoro::waitFor(std::move(run));
        QCOMPARE(provider.statusMessage(), QStringLiteral("Successfully sorted 1 files!"));
        QVERIFY(!provider.otherRunSorting());
        QVERIFY(folder.exists("Pictures/a.jpg"));
    }

    void theWindowsUndoWaitsToo()
    {
        TempFolder folder;
        folder.write("a.jpg");
        SortingProvider provider;
        QVERIFY(SortingRuns::scanAndSort(provider, folder.path()));
        // The undo below takes the run's id out of this optional, so the sort must have left one.
        QVERIFY(provider.lastRunId());

        FolderRunLock::Attempt held = lockOf(folder.path());
        QVERIFY(held.lock);
        QCoro::Task<> undo = provider.undoRun(*provider.lastRunId());
        QTRY_COMPARE(provider.statusMessage(), QStringLiteral("Another Tidora run is sorting this folder"));
        QVERIFY(provider.isUndoing());
        QTest::qWait(500);
        QVERIFY(folder.exists("Pictures/a.jpg"));
        held.lock.reset();
        QCoro::waitFor(std::move(undo));
        QCOMPARE(provider.statusMessage(), QStringLiteral("Successfully restored 1 files!"));
        QCOMPARE(folder.list(), QStringList{"a.jpg"});
    }
};

QTEST_MAIN(TestFolderRunLock)
#include "test_folder_run_lock.moc"
