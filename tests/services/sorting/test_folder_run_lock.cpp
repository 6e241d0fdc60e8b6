/*
 * Checks that only one run at a time sorts or undoes a folder, and that a run which cannot get the
 * folder's lock leaves the files alone. The tests take the lock in their own process through
 * lockOf and then watch a started program, or a SortingProvider in the same process, give up or
 * wait. Resetting the held lock is what lets a waiting run go on. The tests with a second user
 * need root, and are skipped without it.
 */
#include "providers/sorting_provider.h"
#include "services/sorting/folder_run_lock.h"
#include "support/file_tree.h"
#include "support/other_user.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"
#include "theme/app_theme.h"
#include "widgets/status_bar.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>

namespace {

// The same lock folder the program finds in this environment.
FolderRunLock::Attempt lockOf(const QString &folder)
{
    // The lock lasts as long as the returned attempt holds it, so a caller that wants to keep
    // others out must store the result in a variable.
    return FolderRunLock::tryTake(folder, FolderRunLock::defaultLockFolder());
}

// Starts the program without a display, so its commands have to work with no window system. The
// rest of the environment is passed on unchanged, which lets the child find the same lock folder
// as lockOf. It returns without waiting, so callers must wait for the process themselves.
void startTidora(QProcess &process, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TIDORA_PROGRAM), arguments);
}

// Uses lstat, so a symbolic link is reported as itself and not as what it points to. A missing
// path ends the whole test program, since there is no status to return.
struct stat statusOf(const QString &path)
{
    struct stat st = {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        qFatal("no %s", qPrintable(path));
    return st;
}

// The private folder in /tmp that a user without a runtime folder keeps its locks in, removed
// before and after the test.
class FallbackFolder
{
public:
    // User 47110, for example, gets /tmp/tidora-47110. Clearing what an earlier, interrupted test
    // left matters because QDir::mkdir fails on a folder that already exists.
    explicit FallbackFolder(uid_t user)
        : path(QStringLiteral("/tmp/tidora-%1").arg(user))
    {
        FileTree::removeAll(QFile::encodeName(path));
    }
    ~FallbackFolder() { FileTree::removeAll(QFile::encodeName(path)); }

    // Constant, so that the destructor removes the same path the constructor cleared.
    const QString path;
};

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
        // Both attempts come from this one process, so the lock has to keep out a second holder
        // within a process as well as one in another program.
        const FolderRunLock::Attempt second = lockOf(folder.filePath("alias"));
        QVERIFY(!second.lock);
        // The busy flag tells a lock held by someone else from a lock that could not be taken for
        // want of a folder, where both members are false.
        QVERIFY(second.busy);
        QVERIFY(lockOf(folder.path()).lock); // another folder has a lock of its own
        // Once the first lock is gone the alias can be locked, which shows that the holder, and
        // not the link, caused the refusal above.
        first.lock.reset();
        QVERIFY(lockOf(folder.filePath("alias")).lock);
        // Without a folder there is nothing to lock, and nothing keeps the run from going on.
        const FolderRunLock::Attempt none = lockOf(folder.filePath("missing"));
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
        // A program that waited in spite of --no-wait would still be running after 60 seconds,
        // since the lock is held until the test returns, and would fail here.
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
        // The test itself plays the first run: it holds the lock, moves one of three files, then
        // lets go. The program must report 3 - 1 = 2 sorted files and no failure, which it can do
        // only if its plan leaves out the file already moved.
        TempFolder folder;
        for (const char *name : {"a.jpg", "b.pdf", "c.zip"})
            folder.write(name);
        FolderRunLock::Attempt held = lockOf(folder.path());
        QVERIFY(held.lock);
        QProcess tidora;
        startTidora(tidora, {"sort", "--json", folder.path()});
        QVERIFY(tidora.waitForStarted(10000));
        // A false result is the wanted one: after 1.5 seconds the program is still running,
        // waiting for the lock.
        QVERIFY(!tidora.waitForFinished(1500));
        QVERIFY(folder.exists("a.jpg"));
        // The move has to be complete before the lock is released, or the waiting program could
        // still find a.jpg in its old place and count three files.
        QVERIFY(QDir().mkdir(folder.filePath("Pictures")));
        QVERIFY(QFile::rename(folder.filePath("a.jpg"), folder.filePath("Pictures/a.jpg")));
        held.lock.reset();
        QVERIFY(tidora.waitForFinished(60000));
        QCOMPARE(tidora.exitCode(), 0);
        const QJsonObject result = QJsonDocument::fromJson(tidora.readAllStandardOutput()).object();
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
        // This sort gives the later undo a run to take back. It must finish before the test takes
        // the lock, because without --no-wait it would wait for it.
        startTidora(sorting, {"sort", folder.path()});
        QVERIFY(sorting.waitForFinished(60000));
        QCOMPARE(sorting.exitCode(), 0);

        FolderRunLock::Attempt held = lockOf(folder.path());
        QVERIFY(held.lock);
        QProcess givingUp;
        startTidora(givingUp, {"undo", "--no-wait"});
        QVERIFY(givingUp.waitForFinished(60000));
        QCOMPARE(givingUp.exitCode(), 2);
        QCOMPARE(givingUp.readAllStandardOutput(), QByteArray("Another Tidora run is sorting this folder\n"));
        // Giving up must leave the run as it was, so that the second undo below still has
        // something to restore.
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
        // The list must hold a.jpg alone, so the undo has to remove the emptied Pictures folder
        // too.
        QCOMPARE(folder.list(), QStringList{"a.jpg"});
    }

    // Root sorting a user's folder takes the lock the user's own runs take, in the user's lock
    // folder, so that the two never sort it at once; a user without a usable runtime folder keeps it
    // in a private folder in /tmp, and narrows that folder's modes when it finds them wider.
    void rootAndTheFolderOwnerAreKeptApartWithoutARuntimeFolder()
    {
        if (!OtherUser::available())
            QSKIP("Only root can act as a second user");
        TempFolder temp;
        if (!OtherUser::canReach(temp.path()) ||
            !OtherUser::canReach(QCoreApplication::applicationFilePath()))
            QSKIP("A second user cannot reach the test's folders here: a folder above them is private");
        const OtherUser owner(47110, temp.path());
        const FallbackFolder fallback(owner.id());
        QVERIFY(QDir().mkdir(fallback.path));
        owner.own(fallback.path);
        // Sets the mode explicitly, whatever the umask: 0755 is wider than the 0700 expected
        // below, so the folder must be narrowed for the test to pass.
        QCOMPARE(chmod(QFile::encodeName(fallback.path).constData(), 0755), 0);
        const QString folder = owner.home() + "/inbox";
        QVERIFY(QDir().mkdir(folder));
        FileTree::write(QFile::encodeName(folder + "/a.jpg"), "picture");
        owner.own(folder);
        owner.own(folder + "/a.jpg");

        FolderRunLock::Attempt held = lockOf(folder);
        QVERIFY(held.lock);
        const QDir locks(fallback.path + "/tidora");
        const QStringList lockFiles = locks.entryList(QDir::Files);
        QCOMPARE(lockFiles.size(), 1);
        // Root's process makes the lock folder and file, yet they must belong to the user, whose
        // own runs need to open them. The mask 07777 drops the file type and keeps the permission
        // and special bits: a folder's 040700 becomes 0700.
        for (const QString &path : {fallback.path, locks.path(), locks.filePath(lockFiles.front())}) {
            const struct stat st = statusOf(path);
            QCOMPARE(st.st_uid, owner.id());
            QCOMPARE(st.st_mode & 07777, S_ISDIR(st.st_mode) ? 0700u : 0600u);
        }

        // This runtime folder does not exist, so the user's run must turn to the folder in /tmp,
        // where root's lock is.
        const QProcessEnvironment environment = owner.environment("/nonexistent/run");
        QProcess givingUp;
        owner.start(givingUp, TIDORA_PROGRAM, {"sort", "--no-wait", folder}, environment);
        QVERIFY(givingUp.waitForFinished(60000));
        QCOMPARE(givingUp.readAllStandardError(),
                 "tidora: Another Tidora run is sorting " + folder.toUtf8() + "\n");
        QCOMPARE(givingUp.exitCode(), 2);
        QVERIFY(QFile::exists(folder + "/a.jpg"));

        held.lock.reset();
        QProcess sorting;
        owner.start(sorting, TIDORA_PROGRAM, {"sort", folder}, environment);
        QVERIFY(sorting.waitForFinished(60000));
        QCOMPARE(sorting.readAllStandardOutput(), QByteArray("Successfully sorted 1 files!\n"));
        QCOMPARE(sorting.exitCode(), 0);
        QVERIFY(QFile::exists(folder + "/Pictures/a.jpg"));
    }

    // Whoever else owns the fallback folder could hold every run waiting, or take the locks away so
    // that two runs sort one folder at once: a run without a lock of the user's own does not start.
    void aLockFolderThatIsNotPrivateStopsTheRun_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("another user's folder") << "folder";
        QTest::newRow("a link to a folder of the user's") << "link";
        QTest::newRow("a file of the user's") << "file";
    }

    void aLockFolderThatIsNotPrivateStopsTheRun()
    {
        QFETCH(QString, planted);
        if (!OtherUser::available())
            QSKIP("Only root can act as a second user");
        TempFolder temp;
        if (!OtherUser::canReach(temp.path()) ||
            !OtherUser::canReach(QCoreApplication::applicationFilePath()))
            QSKIP("A second user cannot reach the test's folders here: a folder above them is private");
        const OtherUser user(47120, temp.path());
        const FallbackFolder fallback(user.id());
        if (planted == "folder") {
            QVERIFY(QDir().mkdir(fallback.path));
            // The owner is neither root nor the user who sorts. With mode 0777 that user could
            // write here, so being able to write must not be enough for the folder to be accepted.
            QCOMPARE(chown(QFile::encodeName(fallback.path).constData(), 47121, 47121), 0);
            QCOMPARE(chmod(QFile::encodeName(fallback.path).constData(), 0777), 0);
        } else if (planted == "link") {
            // The link leads to the user's own home, so a check that followed it would see the
            // right owner; the link itself has to be refused.
            QVERIFY(QFile::link(user.home(), fallback.path));
        } else {
            // Here the owner is right but the kind is wrong: a plain file cannot hold locks.
            FileTree::write(QFile::encodeName(fallback.path), "");
            user.own(fallback.path);
        }
        const QString folder = user.home() + "/inbox";
        QVERIFY(QDir().mkdir(folder));
        FileTree::write(QFile::encodeName(folder + "/a.jpg"), "picture");
        user.own(folder);
        user.own(folder + "/a.jpg");

        QProcess tidora;
        user.start(tidora, TIDORA_PROGRAM, {"sort", folder}, user.environment("/nonexistent/run"));
        QVERIFY(tidora.waitForFinished(60000));
        QCOMPARE(tidora.readAllStandardError(),
                 "tidora: Cannot take the folder's lock: " + fallback.path.toUtf8() +
                     " is not a private folder of the user's own\n");
        QCOMPARE(tidora.exitCode(), 2);
        QVERIFY(QFile::exists(folder + "/a.jpg"));
        // No category folder may appear either, so the run has to stop before its first change to
        // the folder.
        QVERIFY(!QFile::exists(folder + "/Pictures"));
        // The refused folder must keep its owner: root may not be used to take it over.
        if (planted == "folder")
            QCOMPARE(statusOf(fallback.path).st_uid, 47121u);
    }

    void theWindowSaysWhyItCannotLock()
    {
        if (!OtherUser::available())
            QSKIP("Only root can give a folder to another user");
        TempFolder temp;
        temp.write("inbox/a.jpg");
        const QString locks = temp.makeFolder("locks");
        QCOMPARE(chown(QFile::encodeName(locks).constData(), 47121, 47121), 0);
        SortingProviderServices services;
        // The lock folder itself does not exist yet; its parent belongs to another user, and the
        // message names that parent.
        services.lockFolder = locks + "/tidora";
        SortingProvider provider(services);
        // A true result does not mean that files were sorted: the failure shows in the status
        // message and in sortCompleted.
        QVERIFY(SortingRuns::scanAndSort(provider, temp.filePath("inbox")));
        QCOMPARE(provider.statusMessage(), "Error sorting files: Cannot take the folder's lock: " + locks +
                                               " is not a private folder of the user's own");
        QVERIFY(!provider.sortCompleted());
        QCOMPARE(temp.list("inbox"), QStringList{"a.jpg"});
    }

    void theWindowSaysWhyItWaits()
    {
        TempFolder folder;
        folder.write("a.jpg");
        SortingProvider provider;
        provider.setSelectedFolder(folder.path());
        // Selecting a folder starts a scan, which must end before the sort has a plan to work
        // with.
        QTRY_VERIFY(!provider.isScanning());
        provider.toggleDryRun(false);
        FolderRunLock::Attempt held = lockOf(folder.path());
        QVERIFY(held.lock);
        // The task is kept and not awaited yet: this same thread must release the lock later, so
        // waiting here would never end.
        QCoro::Task<> run = provider.sortFiles();
        QTRY_COMPARE(provider.statusMessage(), QStringLiteral("Another Tidora run is sorting this folder"));
        QVERIFY(provider.isSorting());
        QVERIFY(provider.otherRunSorting());
        QCOMPARE(StatusBar::statusColor(provider.statusMessage()), QColor(AppTheme::mutedGrey));
        // Lets the event loop run for another half second, giving a sort that ignored the lock
        // time to move the file.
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
        QVERIFY(provider.lastRunId());

        // Taken only after the sort above, which needs the same lock and would otherwise wait for
        // it.
        FolderRunLock::Attempt held = lockOf(folder.path());
        QVERIFY(held.lock);
        // The run's id is optional and was checked above, before being read here. As with the
        // sort, the undo is left pending until the lock is reset.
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
