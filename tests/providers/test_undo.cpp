#include "providers/sorting_provider.h"
#include "services/files/posix_file_system.h"
#include "services/journal/journal.h"
#include "services/journal/journal_codec.h"
#include "services/journal/undo_job.h"
#include "services/system_clock.h"
#include "support/file_tree.h"
#include "support/mount_namespace.h"
#include "support/temp_folder.h"
#include "support/tmpfs_mount.h"

#include <QtTest>
#include <fcntl.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const QList<QByteArray> categoryFolders = {"Pictures", "Documents", "Videos", "Archives",
                                           "Music",    "Code",      "Others"};

// What an undo must give back of each file: its content, mode, modification time and extended
// attributes, under its path.
QMap<QByteArray, QByteArray> fingerprints(const QByteArray &root)
{
    QMap<QByteArray, QByteArray> result;
    const auto snapshot = FileTree::snapshot(root);
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        if (it.value() == "folder")
            continue;
        const QByteArray path = root + '/' + it.key();
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        QByteArray print = it.value() + ' ' + QByteArray::number(st.st_mode, 8) + ' ' +
                           QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' +
                           QByteArray::number(qint64(st.st_mtim.tv_nsec));
        char names[1024];
        const ssize_t length = ::llistxattr(path.constData(), names, sizeof names);
        for (ssize_t at = 0; at < length; at += qsizetype(std::strlen(names + at)) + 1) {
            char value[256];
            const ssize_t size = ::lgetxattr(path.constData(), names + at, value, sizeof value);
            print += ' ' + QByteArray(names + at) + '=' + QByteArray(value, std::max<ssize_t>(size, 0));
        }
        result.insert(it.key(), print);
    }
    return result;
}

void stamp(const QByteArray &path, qint64 seconds, mode_t mode)
{
    const timespec times[2] = {{seconds, 123456789}, {seconds, 987654321}};
    QVERIFY(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
    QVERIFY(::chmod(path.constData(), mode) == 0);
    // Where the file system keeps no user attributes the round trip has none to lose.
    ::lsetxattr(path.constData(), "user.tidora.test", "kept", 4, 0);
}

} // namespace

// Undo takes a real run back on real folders: every file to its name with what it had, numbered
// when its name is taken now, left alone when it moved or changed since; folders the run made go
// when they are empty; an undo cut short is finished by the next start.
class TestUndo : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<TempFolder> m_data;
    std::vector<std::unique_ptr<TmpfsMount>> m_mounts;

    QString journalPath() const { return m_data->filePath(QStringLiteral("Tidora/journal.sqlite")); }
    QByteArray root() const { return QFile::encodeName(m_folder->path()); }

    // The recovery at start, and whatever undo it finishes, has gone first when it returns.
    std::unique_ptr<SortingProvider> provider(bool deferRecovery = false)
    {
        SortingProvider::Services services;
        services.journalPath = journalPath();
        services.deferRecovery = deferRecovery;
        auto made = std::make_unique<SortingProvider>(services);
        QCoro::waitFor(made->journalRuns(1));
        if (!QTest::qWaitFor([&] { return !made->isUndoing(); }, 30000))
            qWarning("the undo resumed at start did not end");
        return made;
    }

    // A real sort of the folder; gives the run's number.
    qint64 sort(SortingProvider &sorting, RunOrigin origin = RunOrigin::windowButton)
    {
        sorting.setSelectedFolder(m_folder->path());
        QCoro::waitFor(sorting.scanFolder());
        sorting.toggleDryRun(false);
        QCoro::waitFor(sorting.sortFiles(origin));
        return sorting.lastRunId().value_or(0);
    }

    // A real sort by a program that has ended since; gives the run's number.
    qint64 sortedEarlier()
    {
        auto sorting = provider();
        return sort(*sorting);
    }

    void write(const QString &name, qint64 seconds = 1600000000)
    {
        stamp(QFile::encodeName(m_folder->write(name, name.toUtf8() + " content")), seconds, 0640);
    }

    std::optional<JournalRun> journaled(qint64 run)
    {
        Journal journal(journalPath());
        return journal.run(run);
    }

private slots:
    void init()
    {
        m_folder = std::make_unique<TempFolder>();
        m_data = std::make_unique<TempFolder>();
    }

    void cleanup()
    {
        m_mounts.clear();
        m_folder.reset();
        m_data.reset();
    }

    void anUndoGivesBackEveryFileAsItWas_data()
    {
        QTest::addColumn<bool>("acrossDisks");
        QTest::addColumn<RunOrigin>("origin");
        QTest::newRow("same disk, window button") << false << RunOrigin::windowButton;
        QTest::newRow("same disk, automatic") << false << RunOrigin::windowAutomatic;
        QTest::newRow("across disks") << true << RunOrigin::windowButton;
    }

    void anUndoGivesBackEveryFileAsItWas()
    {
        QFETCH(bool, acrossDisks);
        QFETCH(RunOrigin, origin);
        if (acrossDisks) {
            if (!MountNamespace::entered())
                QSKIP(
                    qPrintable("No second file system to undo from: " + MountNamespace::unavailableReason()));
            for (const QByteArray &folder : categoryFolders) {
                FileTree::makeFolder(root() + '/' + folder);
                m_mounts.push_back(std::make_unique<TmpfsMount>(root() + '/' + folder, 16 << 20));
                QVERIFY2(m_mounts.back()->isMounted(), qPrintable(m_mounts.back()->error()));
            }
        } else {
            m_folder->write("Pictures/already sorted.jpg");
        }
        for (const char *name :
             {"photo.jpg", "notes.txt", "clip.mp4", "r\xc3\xa9sum\xc3\xa9.pdf", "song.mp3"})
            write(QString::fromUtf8(name));
        // A relative link leads nowhere from the category folder, and again from the folder.
        m_folder->write("Projects/inner.pdf");
        QVERIFY(::symlink("Projects/inner.pdf", (root() + "/shortcut.pdf").constData()) == 0);
        const auto before = fingerprints(root());
        const QStringList foldersBefore = m_folder->list();

        auto sorting = provider();
        const qint64 run = sort(*sorting, origin);
        QVERIFY(run > 0);
        QCOMPARE(sorting->statusMessage(), QStringLiteral("Successfully sorted 6 files!"));
        QVERIFY(!m_folder->exists("photo.jpg"));

        QSignalSpy journalChanged(sorting.get(), &SortingProvider::journalChanged);
        QCoro::Task<> undoing = sorting->undoRun(run);
        QVERIFY(sorting->isUndoing());
        QCOMPARE(sorting->statusMessage(), QStringLiteral("Restoring files..."));
        QCoro::waitFor(std::move(undoing));
        QTRY_VERIFY_WITH_TIMEOUT(!sorting->isScanning(), 10000);
        QCOMPARE(sorting->statusMessage(), QStringLiteral("Successfully restored 6 files!"));
        QVERIFY(!sorting->isUndoing());
        QVERIFY(journalChanged.count() >= 1);
        // The plan shows the files again.
        QCOMPARE(sorting->previewFiles().size(), 6);

        QCOMPARE(fingerprints(root()), before);
        // The folders the run made are gone; the one that was there stays, with its file.
        QCOMPARE(m_folder->list(), foldersBefore);
        const std::optional<JournalRun> undone = journaled(run);
        QVERIFY(undone);
        QVERIFY(undone->isUndone());
        QVERIFY(undone->undoEnded.isValid());
        QCOMPARE(undone->restored, 6);
        QCOMPARE(undone->isAutomatic(), origin == RunOrigin::windowAutomatic);
    }

    // A timer or a schedule that sorted the files an undo put back would take the undo back. Files
    // new since, or changed since, are sorted as usual; a run by hand moves them all.
    void automaticRunsLeaveWhatAnUndoPutBack()
    {
        for (const char *name : {"photo.jpg", "notes.txt", "edited.pdf"})
            write(QString::fromLatin1(name));
        // A link gets a longer text in its category folder, and its own back from the undo.
        m_folder->write("Projects/inner.pdf");
        QVERIFY(::symlink("Projects/inner.pdf", (root() + "/shortcut.pdf").constData()) == 0);
        auto sorting = provider();
        const qint64 run = sort(*sorting, RunOrigin::unattended);
        QVERIFY(run > 0);
        QCoro::waitFor(sorting->undoRun(run));
        QTRY_VERIFY_WITH_TIMEOUT(!sorting->isScanning(), 10000);
        QCOMPARE(sorting->statusMessage(), QStringLiteral("Successfully restored 4 files!"));

        const qint64 nothing = sort(*sorting, RunOrigin::unattended);
        QCOMPARE(sorting->statusMessage(),
                 QStringLiteral("Nothing to sort: 4 files put back by an undo stay in place"));
        QCOMPARE(nothing, run); // no run was journaled

        write(QStringLiteral("new.jpg"));
        write(QStringLiteral("edited.pdf"), 1700000000);
        const qint64 automatic = sort(*sorting, RunOrigin::windowAutomatic);
        QVERIFY(automatic > run);
        QCOMPARE(sorting->statusMessage(), QStringLiteral("Successfully sorted 2 files!"));
        QVERIFY(m_folder->exists("Pictures/new.jpg"));
        QVERIFY(m_folder->exists("Documents/edited.pdf"));
        QVERIFY(m_folder->exists("photo.jpg"));
        QVERIFY(m_folder->exists("notes.txt"));

        sort(*sorting, RunOrigin::windowButton);
        QCOMPARE(sorting->statusMessage(), QStringLiteral("Successfully sorted 3 files!"));
        QVERIFY(m_folder->exists("Pictures/photo.jpg"));
        QVERIFY(m_folder->exists("Documents/notes.txt"));
    }

    // A taken name, a file moved away since, a changed file, and a folder the user has filled.
    void filesThatChangedSinceAreLeftAloneAndReported()
    {
        for (const char *name : {"taken.jpg", "moved away.jpg", "changed.pdf", "kept.pdf", "clip.mp4"})
            write(QString::fromLatin1(name));
        auto sorting = provider();
        const qint64 run = sort(*sorting);
        QVERIFY(run > 0);
        m_folder->write("taken.jpg", "a new file under the old name");
        QVERIFY(QFile::rename(m_folder->filePath("Pictures/moved away.jpg"),
                              m_folder->filePath("elsewhere.jpg")));
        m_folder->write("Documents/changed.pdf", "changed since the run");
        m_folder->write("Videos/mine.txt", "put here by the user");

        QCoro::waitFor(sorting->undoRun(run));
        QTRY_VERIFY_WITH_TIMEOUT(!sorting->isScanning(), 10000);
        QCOMPARE(sorting->statusMessage(), QStringLiteral("Restored 3 files, 2 failed"));
        QCOMPARE(m_folder->read("taken.jpg"), QByteArray("a new file under the old name"));
        QCOMPARE(m_folder->read("taken_1.jpg"), QByteArray("taken.jpg content"));
        QCOMPARE(m_folder->read("kept.pdf"), QByteArray("kept.pdf content"));
        QCOMPARE(m_folder->read("clip.mp4"), QByteArray("clip.mp4 content"));
        QCOMPARE(m_folder->read("Documents/changed.pdf"), QByteArray("changed since the run"));
        QVERIFY(m_folder->exists("elsewhere.jpg"));
        // Pictures is empty now and was made by the run; Videos holds the user's file.
        QCOMPARE(m_folder->list(), (QStringList{"Documents", "Videos", "clip.mp4", "elsewhere.jpg",
                                                "kept.pdf", "taken.jpg", "taken_1.jpg"}));

        Journal journal(journalPath());
        const std::optional<Journal::RunFiles> files = journal.runFiles(run);
        QVERIFY(files);
        QMap<QByteArray, JournalFile> byName;
        for (const JournalFile &file : files->files)
            byName.insert(file.name, file);
        QCOMPARE(byName["taken.jpg"].undo, JournalFile::UndoOutcome::restored);
        QCOMPARE(byName["taken.jpg"].restoredTo, QByteArray("taken_1.jpg"));
        QCOMPARE(byName["moved away.jpg"].undo, JournalFile::UndoOutcome::vanished);
        QCOMPARE(byName["changed.pdf"].undo, JournalFile::UndoOutcome::changed);
        QCOMPARE(byName["kept.pdf"].restoredTo, QByteArray("kept.pdf"));
    }

    void undoingTwiceChangesNothing()
    {
        write("a.jpg");
        write("b.txt");
        auto sorting = provider();
        const qint64 run = sort(*sorting);
        QCoro::waitFor(sorting->undoRun(run));
        QTRY_VERIFY_WITH_TIMEOUT(!sorting->isScanning(), 10000);
        // The user sorts again by other means; a second undo of the old run must not touch it.
        QVERIFY(QDir().mkpath(m_folder->filePath("Pictures")));
        QVERIFY(QFile::rename(m_folder->filePath("a.jpg"), m_folder->filePath("Pictures/a.jpg")));
        const auto before = FileTree::snapshot(root());
        QCoro::waitFor(sorting->undoRun(run));
        QCOMPARE(sorting->statusMessage(),
                 QStringLiteral("Error restoring files: the run was undone already"));
        QCOMPARE(FileTree::snapshot(root()), before);
        QCOMPARE(journaled(run)->restored, 2);
    }

    // The card that Pictures leads to is out while the run is undone: the files on it wait, the rest
    // come back, and the undo says why. Once the card is back, the next undo finishes the run.
    void filesOnACardTakenOutWaitForTheNextUndo()
    {
        TempFolder card;
        QVERIFY(QDir().mkpath(card.filePath("photos")));
        QVERIFY(QFile::link(card.filePath("photos"), m_folder->filePath("Pictures")));
        write("a.jpg");
        write("b.txt");
        auto sorting = provider();
        const qint64 run = sort(*sorting);
        QVERIFY(card.exists("photos/a.jpg"));
        QVERIFY(QFile::rename(card.filePath("photos"), card.filePath("away")));

        QCoro::waitFor(sorting->undoRun(run));
        QTRY_VERIFY_WITH_TIMEOUT(!sorting->isScanning(), 10000);
        QCOMPARE(sorting->statusMessage(),
                 QStringLiteral("Error restoring files: Cannot open '%1': No such file or directory")
                     .arg(m_folder->filePath("Pictures")));
        QCOMPARE(m_folder->read("b.txt"), QByteArray("b.txt content"));
        QVERIFY(card.exists("away/a.jpg"));
        QVERIFY(!journaled(run)->isUndone());

        QVERIFY(QFile::rename(card.filePath("away"), card.filePath("photos")));
        QCoro::waitFor(sorting->undoRun(run));
        QTRY_VERIFY_WITH_TIMEOUT(!sorting->isScanning(), 10000);
        // An undo that finishes a run counts what the run's undos restored together.
        QCOMPARE(sorting->statusMessage(), QStringLiteral("Successfully restored 2 files!"));
        QCOMPARE(m_folder->read("a.jpg"), QByteArray("a.jpg content"));
        QCOMPARE(journaled(run)->restored, 2);
        QVERIFY(journaled(run)->isUndone());
    }

    void anUndoWaitsForNoScanOrSort()
    {
        write("a.jpg");
        auto sorting = provider();
        const qint64 run = sort(*sorting);
        write("b.jpg");
        sorting->setSelectedFolder(m_folder->path());
        QVERIFY(sorting->isScanning());
        QCoro::waitFor(sorting->undoRun(run));
        QVERIFY(!sorting->isUndoing());
        QTRY_VERIFY_WITH_TIMEOUT(!sorting->isScanning(), 10000);
        QVERIFY(m_folder->exists("Pictures/a.jpg"));

        // A sort asked for during an undo is refused, as a second sort is during a sort.
        QCoro::Task<> undoing = sorting->undoRun(run);
        QVERIFY(sorting->isUndoing());
        QCoro::waitFor(sorting->sortFiles());
        QCoro::waitFor(std::move(undoing));
        QTRY_VERIFY_WITH_TIMEOUT(!sorting->isScanning(), 10000);
        QVERIFY(m_folder->exists("a.jpg"));
        QVERIFY(m_folder->exists("b.jpg"));
    }

    void anUndoCutShortIsFinishedAtTheNextStart_data()
    {
        QTest::addColumn<bool>("deferred");
        QTest::newRow("recovered as the state is made") << false;
        QTest::newRow("recovered when deferred, ahead of the first job") << true;
    }

    // An undo whose program ended in the middle of a batch: one file of the batch was back, the
    // others not. The next start finishes it, and every file is there once.
    void anUndoCutShortIsFinishedAtTheNextStart()
    {
        QFETCH(bool, deferred);
        for (int i = 0; i < 12; ++i)
            write(QStringLiteral("file %1.%2").arg(i).arg(i % 2 ? "jpg" : "txt"));
        const auto before = FileTree::byContent(FileTree::snapshot(root()));
        const qint64 run = sortedEarlier();
        const auto journal = std::make_shared<Journal>(journalPath());
        {
            UndoJob job(journal, std::make_shared<PosixFileSystem>(), run, std::make_shared<SystemClock>());
            QCOMPARE(job.start(), std::nullopt);
            QCOMPARE(job.runBatch(4), std::nullopt);
            QCOMPARE(job.progress().done, 4);
            // The next batch's intent is written and its first file moved back when the program ends.
            const std::optional<Journal::RunFiles> files = journal->runFiles(run);
            std::vector<std::size_t> left;
            for (std::size_t i = 0; i < files->files.size(); ++i) {
                if (files->files[i].undo == JournalFile::UndoOutcome::none)
                    left.push_back(i);
            }
            QVERIFY(journal->writeUndoIntent(run, qint64(left.front()), qint64(left.back()) + 1, 0));
            const JournalFile &first = files->files[left.front()];
            QVERIFY(QFile::rename(m_folder->filePath(QFile::decodeName(first.destination)),
                                  m_folder->filePath(QFile::decodeName(first.name))));
        }
        journal->close();
        QVERIFY(journaled(run)->undoState == JournalRun::UndoState::running);

        auto restarted = provider(deferred);
        QTRY_VERIFY_WITH_TIMEOUT(!restarted->isScanning(), 10000);
        QCOMPARE(restarted->statusMessage(), QStringLiteral("Successfully restored 12 files!"));
        const auto after = FileTree::snapshot(root());
        QCOMPARE(FileTree::byContent(after), before);
        for (const QByteArray &path : after.keys())
            QVERIFY2(!path.contains('/') && !path.startsWith(".tidora-"), path.constData());
        QVERIFY(journaled(run)->isUndone());
        QCOMPARE(journaled(run)->restored, 12);
    }

    // An undo cut short, and the card that Pictures leads to is out at the next start: its files
    // are left for a later undo, which brings them back once the card is in again.
    void anUndoCutShortWhileTheCardIsOutWaitsForIt()
    {
        TempFolder card;
        QVERIFY(QDir().mkpath(card.filePath("photos")));
        QVERIFY(QFile::link(card.filePath("photos"), m_folder->filePath("Pictures")));
        for (const char *name : {"a.jpg", "b.jpg", "c.txt"})
            write(QString::fromLatin1(name));
        const qint64 run = sortedEarlier();
        const auto journal = std::make_shared<Journal>(journalPath());
        {
            UndoJob job(journal, std::make_shared<PosixFileSystem>(), run, std::make_shared<SystemClock>());
            QCOMPARE(job.start(), std::nullopt);
            // The intent of the whole run is written when the program ends, before any file moved.
            QVERIFY(journal->writeUndoIntent(run, 0, 3, 0));
        }
        journal->close();
        QVERIFY(QFile::rename(card.filePath("photos"), card.filePath("away")));

        auto restarted = provider();
        QTRY_VERIFY_WITH_TIMEOUT(!restarted->isScanning(), 10000);
        QCOMPARE(m_folder->read("c.txt"), QByteArray("c.txt content"));
        QVERIFY(!journaled(run)->isUndone());

        QVERIFY(QFile::rename(card.filePath("away"), card.filePath("photos")));
        QCoro::waitFor(restarted->undoRun(run));
        QTRY_VERIFY_WITH_TIMEOUT(!restarted->isScanning(), 10000);
        QCOMPARE(m_folder->read("a.jpg"), QByteArray("a.jpg content"));
        QCOMPARE(m_folder->read("b.jpg"), QByteArray("b.jpg content"));
        QVERIFY(journaled(run)->isUndone());
        QCOMPARE(journaled(run)->restored, 3);
    }
};

int main(int argc, char **argv)
{
    // Before any thread starts: a threaded process cannot change its namespaces.
    MountNamespace::enter();
    QCoreApplication app(argc, argv);
    TestUndo test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_undo.moc"
