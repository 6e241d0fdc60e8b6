/*
 * Sorts files on a real disk, lets the run remove the subfolders it emptied, and checks that the
 * undo puts both files and folders back. Most tests call a helper that drives the job, its journal
 * and the removal in the order a run needs, then open the journal afresh from its file to undo or
 * inspect the run. One test goes through the provider instead, and others use a file system with a
 * hook on folder removal to save a late file or kill the process. Prints of the tree taken before
 * and after decide the result. Reading a folder may change its access time, so the order in which
 * prints and stamps are taken matters.
 */
#include "models/file_move_operation.h"
#include "providers/sorting_provider.h"
#include "services/files/posix_file_system.h"
#include "services/files/posix_path.h"
#include "services/journal/journal.h"
#include "services/journal/sort_run_journal.h"
#include "services/journal/undo_job.h"
#include "services/sorting/emptied_folder_removal.h"
#include "services/sorting/sort_job.h"
#include "services/system_clock.h"
#include "support/fault_file_system.h"
#include "support/file_tree.h"
#include "support/mount_namespace.h"
#include "support/temp_folder.h"
#include "support/tmpfs_mount.h"

#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What an undo must give back of a folder it made again: its mode, owner and times.
QByteArray folderPrint(const QByteArray &path)
{
    // Uses lstat, so a link in the folder's place would show as a link. The fields are separated
    // by spaces as mode, owner, access time and modification time. One test drops the third by its
    // position, so their order must stay.
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return "missing";
    return QByteArray::number(st.st_mode, 8) + ' ' + QByteArray::number(st.st_uid) + ':' +
           QByteArray::number(st.st_gid) + ' ' + QByteArray::number(qint64(st.st_atim.tv_sec)) + '.' +
           QByteArray::number(qint64(st.st_atim.tv_nsec)) + ' ' +
           QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qint64(st.st_mtim.tv_nsec));
}

// A file's content, mode and modification time, under its path.
QMap<QByteArray, QByteArray> filePrints(const QByteArray &root)
{
    QMap<QByteArray, QByteArray> prints = FileTree::snapshot(root);
    for (auto it = prints.begin(); it != prints.end(); ++it) {
        struct stat st;
        // Folders keep the bare value "folder", because moving files in and out changes their
        // times. Those that matter are compared through folderPrint.
        if (it.value() != "folder" && ::lstat((root + '/' + it.key()).constData(), &st) == 0)
            it.value() += ' ' + QByteArray::number(st.st_mode, 8) + ' ' +
                          QByteArray::number(qint64(st.st_mtim.tv_nsec));
    }
    return prints;
}

void stampFolder(const QByteArray &path, mode_t mode, qint64 seconds)
{
    // The two times differ in seconds and nanoseconds, so a swapped or rounded time shows:
    // 1500000000 gives an access time of 1500000000.111111111 and a modification time of
    // 1500001000.222222222.
    const timespec times[2] = {{seconds, 111111111}, {seconds + 1000, 222222222}};
    // A failed QVERIFY here leaves only this helper. The test is marked as failed, but the caller
    // carries on.
    QVERIFY(::chmod(path.constData(), mode) == 0);
    QVERIFY(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
}

} // namespace

// A run that removes the subfolders it emptied, carried out on real folders as the window's run
// carries it out: its batches, then the removals, then its end; and the undo that makes them again.
class TestEmptiedFolders : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempFolder> m_folder;
    // Holds the journal outside the sorted folder, so that its file never appears in a snapshot.
    std::unique_ptr<TempFolder> m_data;
    // Mounts made inside m_folder, which have to go before that folder can be deleted.
    std::vector<std::unique_ptr<TmpfsMount>> m_mounts;

    QString journalPath() const { return m_data->filePath(QStringLiteral("journal.sqlite")); }
    QByteArray root() const { return QFile::encodeName(m_folder->path()); }
    QByteArray at(const QByteArray &relative) const { return root() + '/' + relative; }

    // Builds the entries a scan would hand to the job. Size and identity are read now, so the
    // files must already exist and must not be replaced before the run.
    QList<FileMoveOperation> plan(const QStringList &names) const
    {
        QList<FileMoveOperation> entries;
        for (const QString &name : names) {
            struct stat st;
            // A missing file is a mistake in the test itself, and qFatal ends the whole process.
            if (::lstat(at(QFile::encodeName(name)).constData(), &st) != 0)
                qFatal("no file %s", qPrintable(name));
            entries.append(FileMoveOperation(
                m_folder->path(), name,
                FileCategoryConfig::getCategoryForExtension(PosixPath::extension(name).mid(1)), st.st_size,
                PosixFileSystem::identityOf(st)));
        }
        return entries;
    }

    // A real run of the files, relative to the folder, that removes the folders it empties; gives
    // the run's number and how many folders went.
    std::pair<qint64, qint64> sort(const QStringList &names, std::shared_ptr<FileSystem> fs = nullptr)
    {
        // Tests that need no fault pass nothing and get the real file system.
        if (!fs)
            fs = std::make_shared<PosixFileSystem>();
        auto clock = std::make_shared<SystemClock>();
        auto journal = std::make_shared<Journal>(journalPath());
        auto job = std::make_shared<SortJob>(fs, plan(names));
        SortRunJournal runJournal(journal, fs, job, RunOrigin::commandLine, clock);
        // The removal is told the category folders by name, and leaves them in place even when the
        // run has emptied them.
        QStringList categories;
        for (const FileCategoryConfig *category : FileCategoryConfig::allCategories())
            categories.append(category->folderName);
        EmptiedFolderRemoval removal(journal, fs, job, categories);
        // Both observers are told of the batch before any file moves and again afterwards, the
        // journal first each time. All the files make one batch.
        runJournal.beforeBatch(0, job->size());
        removal.beforeBatch(0, job->size());
        const SortJob::Batch batch = job->runBatch(0, job->size());
        runJournal.afterBatch(0, batch);
        removal.afterBatch(0, batch);
        // Removal comes after the last move, when it is known what has become empty, and needs the
        // run's number to journal the folders under it.
        const qint64 removed = removal.run(runJournal.runId().value_or(0));
        // The end is written only after the removals. A process that dies among them therefore
        // leaves a run still marked as running, which the killed run's test relies on.
        runJournal.finish(std::nullopt);
        return {runJournal.runId().value_or(0), removed};
    }

    // Gives nothing on success and a message when the undo is refused or fails. It opens the
    // journal anew and uses the real file system, so it knows only what the run left on disk.
    std::optional<QString> undo(qint64 run)
    {
        return UndoJob::undo(std::make_shared<Journal>(journalPath()), std::make_shared<PosixFileSystem>(),
                             run, std::make_shared<SystemClock>());
    }

    std::vector<JournalFolder> journaledFolders(qint64 run)
    {
        Journal journal(journalPath());
        const std::optional<Journal::RunFiles> files = journal.runFiles(run);
        return files ? files->folders : std::vector<JournalFolder>{};
    }

    // Trip/Day 1/a.jpg, Trip/b.pdf and top.txt.
    void writeTrip()
    {
        m_folder->write(QStringLiteral("Trip/Day 1/a.jpg"));
        m_folder->write(QStringLiteral("Trip/b.pdf"));
        m_folder->write(QStringLiteral("top.txt"));
    }

    // Gives the trip's folders modes and times of their own, and their prints; after anything that
    // reads them, which may stamp them as read.
    QMap<QByteArray, QByteArray> stampTrip()
    {
        // The setgid bit and the different modes and times show whether each folder gets back its
        // own values. Both prints are taken after both stamps, and lstat does not count as reading
        // a folder.
        stampFolder(at("Trip/Day 1"), 02750, 1500000000);
        stampFolder(at("Trip"), 0755, 1400000000);
        return {{"Trip", folderPrint(at("Trip"))}, {"Trip/Day 1", folderPrint(at("Trip/Day 1"))}};
    }

private slots:
    void init()
    {
        m_folder = std::make_unique<TempFolder>();
        m_data = std::make_unique<TempFolder>();
    }

    void cleanup()
    {
        // The order matters: a folder with a file system still mounted inside it cannot be
        // deleted.
        m_mounts.clear();
        m_folder.reset();
        m_data.reset();
    }

    void removesWhatTheRunEmptiedAndUndoMakesItAgain()
    {
        // Kept: a hidden file holds one folder, an empty folder of the user's another, and a
        // folder the run did not move anything out of stays however empty.
        m_folder->write(QStringLiteral("Keep/c.jpg"));
        m_folder->write(QStringLiteral("Keep/.hidden"));
        m_folder->write(QStringLiteral("Mixed/d.jpg"));
        m_folder->makeFolder(QStringLiteral("Mixed/Inner"));
        m_folder->makeFolder(QStringLiteral("Empty"));
        writeTrip();
        // Taken before the stamps, because listing the folders may change the access times that
        // the stamps set.
        const QMap<QByteArray, QByteArray> before = filePrints(root());
        const QMap<QByteArray, QByteArray> folders = stampTrip();

        const auto [run, removed] =
            sort({"Trip/Day 1/a.jpg", "Trip/b.pdf", "top.txt", "Keep/c.jpg", "Mixed/d.jpg"});
        // "Trip/Day 1" goes first, which leaves "Trip" empty in its turn. The folder being sorted
        // loses top.txt but is not itself a candidate.
        QCOMPARE(removed, 2);
        QVERIFY(!FileTree::exists(at("Trip")));
        for (const char *kept : {"Keep/.hidden", "Mixed/Inner", "Empty", "Pictures/a.jpg", "Pictures/c.jpg"})
            QVERIFY2(FileTree::exists(at(kept)), kept);
        QCOMPARE(Journal(journalPath()).run(run)->removedFolders, 2);

        QCOMPARE(undo(run), std::nullopt);
        // Before anything lists them, which may stamp them as read.
        for (auto it = folders.cbegin(); it != folders.cend(); ++it)
            QCOMPARE(folderPrint(at(it.key())), it.value());
        const QMap<QByteArray, QByteArray> after = filePrints(root());
        QCOMPARE(after.keys(), before.keys());
        // Equal trees also mean that the category folders the run created are gone again.
        QCOMPARE(after, before);
        for (const JournalFolder &folder : journaledFolders(run))
            QCOMPARE(folder.state, JournalFolder::State::restored);
        // Undone once, and never again.
        QVERIFY(undo(run).has_value());
        // The undo leaves the run's count as it was, so the history still tells what the run did.
        QCOMPARE(Journal(journalPath()).run(run)->removedFolders, 2);
    }

    // As the window runs it: a dry run removes nothing, a real one says how many went, and the
    // undo of the run, with its subfolders, is the undo of any run.
    void theWindowsRunRemovesThemAndItsDryRunDoesNot()
    {
        writeTrip();
        const QMap<QByteArray, QByteArray> before = filePrints(root());
        const QMap<QByteArray, QByteArray> folders = stampTrip();
        SortingProvider::Services services;
        services.journalPath = journalPath();
        SortingProvider provider(services);
        SubfolderOptions subfolders;
        subfolders.include = true;
        // The options are set before the folder is selected, so that the scan awaited below
        // already includes the files in subfolders.
        provider.setSubfolderOptions(subfolders);
        provider.setRemoveEmptyFolders(true);
        provider.setSelectedFolder(m_folder->path());
        QTRY_VERIFY(!provider.isScanning());
        QCOMPARE(provider.previewFiles().size(), 3);

        // The provider starts out in dry run, so this first call moves nothing. Only the call
        // after toggleDryRun(false) is real.
        QCoro::waitFor(provider.sortFiles());
        QVERIFY(FileTree::exists(at("Trip/Day 1/a.jpg")));
        provider.toggleDryRun(false);
        QCoro::waitFor(provider.sortFiles());
        QCOMPARE(provider.statusMessage(),
                 QStringLiteral("Successfully sorted 3 files! Removed 2 emptied subfolders."));
        QCOMPARE(provider.runSummary().removedFolders, 2);
        QVERIFY(!FileTree::exists(at("Trip")));

        QCoro::waitFor(provider.undoRun(*provider.lastRunId()));
        QTRY_VERIFY(!provider.isUndoing());
        // Read by the scan, and so stamped as read before the run began.
        const auto unread = [](const QByteArray &print) {
            // Field 2 is the access time. A print such as "42750 1000:1000 1500000000.111111111
            // 1500001000.222222222" keeps its mode, owner and modification time.
            QList<QByteArray> fields = print.split(' ');
            fields.removeAt(2);
            return fields;
        };
        for (auto it = folders.cbegin(); it != folders.cend(); ++it)
            QCOMPARE(unread(folderPrint(at(it.key()))), unread(it.value()));
        QCOMPARE(filePrints(root()), before);
    }

    void aFolderThatGetsAFileMeanwhileStays()
    {
        writeTrip();
        const QMap<QByteArray, QByteArray> folders = stampTrip();
        auto fs = std::make_shared<FaultFileSystem>();
        // Saved into the folder after it was found empty and journaled, just before its removal.
        fs->onRemoveFolder = [this](const QByteArray &name) {
            if (name == "Trip")
                FileTree::write(at("Trip/late.txt"), "late");
            return 0;
        };
        const auto [run, removed] = sort({"Trip/Day 1/a.jpg", "Trip/b.pdf"}, fs);
        QCOMPARE(removed, 1);
        QCOMPARE(FileTree::read(at("Trip/late.txt")), QByteArray("late"));
        QVERIFY(!FileTree::exists(at("Trip/Day 1")));
        const std::vector<JournalFolder> journaled = journaledFolders(run);
        QCOMPARE(journaled.size(), 2u);
        // The journal lists a parent before its subfolder, although the subfolder is removed
        // first.
        QCOMPARE(journaled[0].path, QByteArray("Trip"));
        QCOMPARE(journaled[0].state, JournalFolder::State::kept);
        QCOMPARE(journaled[1].state, JournalFolder::State::removed);

        QCOMPARE(undo(run), std::nullopt);
        // Only the removed folder is compared with its stamp. "Trip" was never gone, and the late
        // file changed its modification time.
        QCOMPARE(folderPrint(at("Trip/Day 1")), folders["Trip/Day 1"]);
        QVERIFY(FileTree::exists(at("Trip/Day 1/a.jpg")));
        QVERIFY(FileTree::exists(at("Trip/b.pdf")));
        QVERIFY(FileTree::exists(at("Trip/late.txt")));
    }

    void neverRemoved_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("a link to a folder") << true;
        QTest::newRow("a category folder") << false;
    }

    // Folders the run moved files out of that stay however empty they are now.
    void neverRemoved()
    {
        QFETCH(bool, link);
        QString name = QStringLiteral("Link/x.jpg");
        QByteArray kept = "Link";
        if (link) {
            m_folder->write(QStringLiteral("Real/x.jpg"));
            // The link's target is relative, so it leads to "Real" beside it.
            QVERIFY(::symlink("Real", at("Link").constData()) == 0);
        } else {
            // A file of a category folder's subfolder, as a rule may send one elsewhere.
            name = QStringLiteral("Pictures/Sub/y.pdf");
            kept = "Pictures";
            m_folder->write(name);
        }
        const QMap<QByteArray, QByteArray> before = FileTree::snapshot(root());
        const auto [run, removed] = sort({name});
        QVERIFY(FileTree::exists(at(kept)));
        QVERIFY(!FileTree::exists(at(name.toUtf8())));
        if (link) {
            // Never undone through a link either: the file waits where the run put it.
            QCOMPARE(removed, 0);
            QVERIFY(FileTree::exists(at("Real")));
            return;
        }
        // Its own subfolder goes.
        QCOMPARE(removed, 1);
        // The category folder was left empty but in place, so the undo has only "Sub" to make
        // again.
        QCOMPARE(undo(run), std::nullopt);
        QCOMPARE(FileTree::snapshot(root()), before);
    }

    void aMountPointIsNeverTakenForAnEmptyFolder()
    {
        if (!MountNamespace::entered())
            QSKIP(qPrintable("No file system to mount: " + MountNamespace::unavailableReason()));
        FileTree::makeFolder(at("Card"));
        m_mounts.push_back(std::make_unique<TmpfsMount>(at("Card"), 1 << 20));
        QVERIFY2(m_mounts.back()->isMounted(), qPrintable(m_mounts.back()->error()));
        FileTree::makeFolder(at("Card/Empty"));
        PosixFileSystem fs;
        OpenFolder folder;
        QCOMPARE(fs.openFolder(m_folder->path(), folder), 0);
        FileSystem::FolderAttributes attributes;
        // "Card" is not empty either, so EBUSY shows that the mount point is reported ahead of its
        // content. The folder inside the mount is an ordinary empty one and is accepted.
        QCOMPARE(fs.emptyFolderAttributes(folder, "Card", attributes), EBUSY);
        QCOMPARE(fs.emptyFolderAttributes(folder, "Card/Empty", attributes), 0);
        fs.closeFolder(folder);
    }

    void aMissingFolderOfAFileIsMadeAgainByTheUndo()
    {
        m_folder->write(QStringLiteral("Trip/Day 1/a.jpg"));
        const auto [run, removed] = sort({"Trip/Day 1/a.jpg"}, nullptr);
        QCOMPARE(removed, 2);
        // The journal forgets the removals: the undo finds the folder gone for another reason.
        {
            // The inner block closes this journal before the undo opens its own.
            Journal journal(journalPath());
            std::vector<JournalFolder> gone = journaledFolders(run);
            // Marked as kept, the folders are no longer the undo's to restore from their records.
            // It still has to create the path that the file goes back to, and only the file is
            // checked because nothing promises the old modes and times.
            for (JournalFolder &folder : gone)
                folder.state = JournalFolder::State::kept;
            QVERIFY(journal.writeFolders(run, gone));
        }
        QCOMPARE(undo(run), std::nullopt);
        QVERIFY(FileTree::exists(at("Trip/Day 1/a.jpg")));
    }

    void aRunKilledAmongItsRemovalsIsSettledAndUndone_data()
    {
        // The number counts calls to remove a folder, starting at 1: the first two are the day
        // folders and the third is "Trip". The flag tells whether that folder is already gone when
        // the process dies.
        QTest::addColumn<int>("removal");
        QTest::addColumn<bool>("afterIt");
        QTest::newRow("before the first") << 1 << false;
        QTest::newRow("after the first") << 1 << true;
        QTest::newRow("before the second of a level") << 2 << false;
        QTest::newRow("after the last") << 3 << true;
    }

    void aRunKilledAmongItsRemovalsIsSettledAndUndone()
    {
        QFETCH(int, removal);
        QFETCH(bool, afterIt);
        m_folder->write(QStringLiteral("Trip/Day 1/a.jpg"));
        m_folder->write(QStringLiteral("Trip/Day 2/b.jpg"));
        m_folder->write(QStringLiteral("Trip/c.pdf"));
        const QMap<QByteArray, QByteArray> before = FileTree::snapshot(root());
        QMap<QByteArray, QByteArray> folders;
        for (const QByteArray folder : {"Trip/Day 1", "Trip/Day 2", "Trip"}) {
            // The map grows with each insertion, so the folders get the modes 0700, 0701 and 0702
            // and times one second apart, and no two prints are alike.
            stampFolder(at(folder), 0700 + folders.size(), 1500000000 + folders.size());
            folders.insert(folder, folderPrint(at(folder)));
        }

        // The run happens in a child process, because only a real kill skips the destructors and
        // the journal's closing entry.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            auto fs = std::make_shared<FaultFileSystem>();
            int calls = 0;
            fs->onRemoveFolder = [&](const QByteArray &name) {
                if (++calls != removal)
                    return 0;
                // The hook removes the folder itself and dies at once, so the folder is gone
                // before the run can learn or record that it went.
                if (afterIt)
                    ::rmdir(at(name).constData());
                std::raise(SIGKILL);
                return 0;
            };
            sort({"Trip/Day 1/a.jpg", "Trip/Day 2/b.jpg", "Trip/c.pdf"}, fs);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // If the hook never reached its call, the child would leave through _exit and fail this
        // check.
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        const std::optional<QList<JournalRun>> runs = Journal(journalPath()).runs(1);
        QVERIFY(runs && runs->size() == 1);
        // The killed run never wrote its end. The undo has to settle first which removals really
        // happened, then reverse them.
        QCOMPARE(runs->front().state, JournalRun::State::running);
        QCOMPARE(undo(runs->front().id), std::nullopt);
        const std::vector<JournalFolder> journaled = journaledFolders(runs->front().id);
        for (const JournalFolder &folder : journaled) {
            // Folders that stayed are left out, since moving files out and back changes their
            // modification times.
            if (folder.wasRemoved())
                QCOMPARE(folderPrint(at(folder.path)), folders[folder.path]);
        }
        QCOMPARE(FileTree::snapshot(root()), before);
        const std::optional<JournalRun> settled = Journal(journalPath()).run(runs->front().id);
        QCOMPARE(settled->state, JournalRun::State::interrupted);
        // A kill before removal n leaves n - 1 folders gone, and a kill after it leaves n. "Before
        // the second" gives 2 - 1 = 1, and "after the last" gives 3.
        QCOMPARE(settled->removedFolders, removal - (afterIt ? 0 : 1));
    }
};

// Written out in place of Qt's main macro, which leaves no room for a call before the application
// object is made.
int main(int argc, char **argv)
{
    // Before any thread starts: a threaded process cannot change its namespaces.
    MountNamespace::enter();
    QCoreApplication app(argc, argv);
    TestEmptiedFolders test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_emptied_folders.moc"
