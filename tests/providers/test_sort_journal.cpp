/*
 * Runs a SortingProvider with a journal on a temporary folder, then opens the same journal with a
 * separate Journal and compares what it holds with the files on disk. The order matters: the run's
 * id is taken while the provider lives, then the provider is destroyed so that the end of the run
 * is written, and then the journal is read. Further tests stop a run midway or spoil the database
 * beforehand, to see what is still recorded and that sorting goes on.
 */
#include "providers/sorting_provider.h"
#include "services/journal/journal.h"
#include "support/fault_file_system.h"
#include "support/file_privileges.h"
#include "support/temp_folder.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Takes the identity straight from the file system, independently of the provider, for comparison
// with the journaled one. A path that stat cannot read gives an empty identity.
FileIdentity identityOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // The modification time becomes one count of nanoseconds: 1700000000 s and 5 ns give
    // 1700000000000000005. The seconds are cast to 64 bits before the multiplication so that the
    // product fits.
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), static_cast<qint64>(st.st_size),
            static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, 0};
}

} // namespace

// Every real sort run is journaled, file by file, as it happens; a dry run is not; and a journal
// that cannot be written never stops a run.
class TestSortJournal : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempFolder> m_folder;
    // Kept apart from the sorted folder, so the journal is neither scanned nor found in the folder
    // listings.
    std::unique_ptr<TempFolder> m_data;

    QString journalPath() const { return m_data->filePath(QStringLiteral("Tidora/journal.sqlite")); }

    // A provider over the folder, scanned; the run's end is journaled once the provider is gone.
    std::unique_ptr<SortingProvider> planned(std::shared_ptr<FileSystem> fileSystem = nullptr)
    {
        SortingProvider::Services services;
        services.fileSystem = std::move(fileSystem);
        services.journalPath = journalPath();
        auto provider = std::make_unique<SortingProvider>(services);
        provider->setSelectedFolder(m_folder->path());
        // The plan must be complete before a test calls sortFiles(), so the scan is waited for
        // here.
        QCoro::waitFor(provider->scanFolder());
        return provider;
    }

    // What the journal holds of the provider's last run, read once the provider has gone.
    std::optional<Journal::RunFiles> journaledRun(std::unique_ptr<SortingProvider> &provider)
    {
        // Read before the reset, which leaves the caller's pointer null; a test must finish its
        // questions to the provider before calling this.
        const std::optional<qint64> id = provider->lastRunId();
        provider.reset();
        if (!id)
            return std::nullopt;
        Journal journal(journalPath());
        return journal.runFiles(*id);
    }

    // Opens the journal afresh for each call, so tests destroy the provider first. A failed read
    // comes back as an empty list.
    QList<JournalRun> runs()
    {
        Journal journal(journalPath());
        return journal.runs(1000).value_or(QList<JournalRun>());
    }

private slots:
    void init()
    {
        m_folder = std::make_unique<TempFolder>();
        m_data = std::make_unique<TempFolder>();
    }

    void cleanup()
    {
        m_folder.reset();
        m_data.reset();
    }

    // One file for each case: photo.jpg finds its name taken and gets a number, notes.txt needs a
    // new folder, and blocked.zip meets a folder of its own name and fails.
    void aRealRunIsJournaledFileByFile()
    {
        m_folder->write("photo.jpg", "new photo");
        m_folder->write("Pictures/photo.jpg", "old photo");
        m_folder->write("notes.txt");
        m_folder->write("blocked.zip");
        m_folder->makeFolder("Archives/blocked.zip");
        // Taken before the run, because afterwards nothing is left at this path to compare with.
        const FileIdentity photo = identityOf(m_folder->filePath("photo.jpg"));
        auto provider = planned();
        // A new provider is set to dry run, so a test that wants files moved has to switch it off.
        provider->toggleDryRun(false);
        QCoro::waitFor(provider->sortFiles());
        QCOMPARE(provider->statusMessage(), QStringLiteral("Sorted 2 files, 1 failed"));
        const std::optional<qint64> id = provider->lastRunId();
        QVERIFY(id);
        QVERIFY(!provider->journalProblem());
        provider.reset();

        Journal journal(journalPath());
        const std::optional<Journal::RunFiles> read = journal.runFiles(*id);
        QVERIFY2(read, qPrintable(journal.lastError()));
        QCOMPARE(read->run.folder, m_folder->path());
        QCOMPARE(read->run.origin, RunOrigin::windowButton);
        QCOMPARE(read->run.state, JournalRun::State::finished);
        QCOMPARE(read->run.total, 3);
        QCOMPARE(read->run.moved, 2);
        QCOMPARE(read->run.failed, 1);
        // Equality is allowed, as a short run can start and end within the clock's resolution.
        QVERIFY(read->run.ended >= read->run.started);
        // Pictures and Archives were there; Documents was made by the run.
        QCOMPARE(read->run.createdFolders, quint8(1u << static_cast<int>(FileCategory::documents)));

        // Looked up by name so that the checks do not depend on the order in which the journal
        // returns the files. The size check shows that the three names are distinct.
        QMap<QByteArray, JournalFile> byName;
        for (const JournalFile &file : read->files)
            byName.insert(file.name, file);
        QCOMPARE(byName.size(), 3);
        QCOMPARE(byName["photo.jpg"].outcome, JournalFile::Outcome::moved);
        QCOMPARE(byName["photo.jpg"].destination, QByteArray("Pictures/photo_1.jpg"));
        QCOMPARE(byName["photo.jpg"].category, FileCategory::images);
        QVERIFY(byName["photo.jpg"].identity.sameFile(photo));
        QCOMPARE(byName["photo.jpg"].identity.size, photo.size);
        QCOMPARE(byName["photo.jpg"].identity.modifiedNs, photo.modifiedNs);
        QCOMPARE(byName["notes.txt"].destination, QByteArray("Documents/notes.txt"));
        const JournalFile &blocked = byName["blocked.zip"];
        QCOMPARE(blocked.outcome, JournalFile::Outcome::failed);
        // The destination is a folder, hence EISDIR. Unlike the taken name of photo.jpg, this
        // counts as a failure and the file gets no number.
        QCOMPARE(blocked.error, EISDIR);
        QVERIFY(!blocked.reason.isEmpty());
    }

    void aDryRunWritesNothing()
    {
        m_folder->write("a.jpg");
        auto provider = planned();
        QCoro::waitFor(provider->sortFiles());
        QVERIFY(!provider->lastRunId());
        provider.reset();
        QVERIFY(runs().isEmpty());
        QVERIFY(m_folder->exists("a.jpg"));
    }

    void theOriginOfAnAutomaticRunIsKept()
    {
        m_folder->write("a.jpg");
        auto provider = planned();
        provider->toggleDryRun(false);
        QCoro::waitFor(provider->sortFiles(RunOrigin::windowAutomatic));
        provider.reset();
        const QList<JournalRun> journaled = runs();
        QCOMPARE(journaled.size(), 1);
        QVERIFY(journaled.front().isAutomatic());
        // Only a category that had files is kept, so one picture gives one entry.
        QCOMPARE(journaled.front().categories.size(), 1);
        QCOMPARE(journaled.front().categories.front().moved, 1);
    }

    // A plain file named Music stands where the category folder has to go. This ends the whole run
    // with an error instead of counting one failed file, and the journal keeps the reason and the
    // files not reached.
    void aStoppedRunSaysWhereItStopped()
    {
        m_folder->write("Music", "not a folder");
        m_folder->write("song.mp3");
        auto provider = planned();
        provider->toggleDryRun(false);
        QCoro::waitFor(provider->sortFiles());
        QVERIFY(provider->statusMessage().startsWith("Error sorting files: "));
        const std::optional<Journal::RunFiles> read = journaledRun(provider);
        QVERIFY(read);
        QCOMPARE(read->run.state, JournalRun::State::stopped);
        QVERIFY(read->run.stopError.contains("Music"));
        QCOMPARE(read->files.front().outcome, JournalFile::Outcome::notReached);
    }

    // A long run is journaled several batches at a time. Stopped between two batches, it journals
    // the files it moved as moved and the rest of their span as not reached.
    void aRunStoppedBetweenBatchesJournalsWhatItDidNotReach()
    {
        constexpr int count = 1500;
        constexpr int stopAfter = 512; // the last file of the second batch
        for (int i = 0; i < count; ++i)
            m_folder->write(QStringLiteral("file %1.txt").arg(i));
        auto faults = std::make_shared<FaultFileSystem>();
        // The three atomics are shared by the worker thread, which runs the hook, and the test's
        // thread, which runs the timer.
        std::atomic<int> renames{0};
        std::atomic<bool> reached{false};
        std::atomic<bool> stopped{false};
        faults->onRename = [&](const QByteArray &, const QByteArray &) {
            // Holds the worker inside the rename of file 512 until the stop has been requested.
            // That file is then finished and number 513 is not begun, which makes the count exact.
            if (++renames == stopAfter) {
                reached = true;
                while (!stopped)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return 0;
        };
        auto provider = planned(faults);
        provider->toggleDryRun(false);
        QTimer stopper;
        connect(&stopper, &QTimer::timeout, this, [&] {
            if (reached && !stopped) {
                // The request must come before the flag. The other way round, the worker could
                // wake and start another file before the stop is known.
                provider->stopSorting();
                stopped = true;
            }
        });
        stopper.start(1);
        // The timer fires during this wait, since waitFor keeps the event loop of the test's
        // thread running.
        QCoro::waitFor(provider->sortFiles());
        QCOMPARE(provider->statusMessage(), QStringLiteral("Sorted %1 files, stopped").arg(stopAfter));
        const std::optional<Journal::RunFiles> read = journaledRun(provider);
        QVERIFY(read);
        QCOMPARE(read->run.state, JournalRun::State::stopped);
        QCOMPARE(read->run.moved, stopAfter);
        // May exceed 512, because files of a span already journaled are listed even when the run
        // stopped before them.
        QVERIFY(read->files.size() >= std::size_t(stopAfter));
        std::size_t moved = 0;
        for (const JournalFile &file : read->files) {
            const bool wasMoved = file.outcome == JournalFile::Outcome::moved;
            QVERIFY2(wasMoved || file.outcome == JournalFile::Outcome::notReached, file.name.constData());
            // The journal must agree with the disk in both directions: a file recorded as moved is
            // in Documents, and one recorded as not reached is not there.
            QCOMPARE(m_folder->exists(QStringLiteral("Documents/") + QFile::decodeName(file.name)), wasMoved);
            moved += wasMoved ? 1 : 0;
        }
        QCOMPARE(moved, std::size_t(stopAfter));
    }

    // However the database fails, the files are sorted and the window is told once why undo is
    // unavailable.
    void aJournalThatCannotBeWrittenNeverStopsARun_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("damaged") << "damaged";
        QTest::newRow("locked") << "locked";
        QTest::newRow("read-only") << "read-only";
    }

    void aJournalThatCannotBeWrittenNeverStopsARun()
    {
        QFETCH(QString, damage);
        for (const char *name : {"a.jpg", "b.pdf", "c.zip"})
            m_folder->write(name);
        const QString path = journalPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Filled in the read-only row alone and held until the test returns. Permission bits do
        // not bind a process with root's rights, so that row would otherwise be able to write.
        std::optional<WithoutFilePrivileges> withoutPrivileges;
        const QString holderName = QStringLiteral("holder");
        if (damage == "damaged") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, '\x5a'));
        } else if (damage == "locked") {
            // The local handle ends with this block, but the connection stays open under its name
            // and keeps the lock during the run.
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holderName);
            holder.setDatabaseName(path);
            QVERIFY(holder.open());
            QSqlQuery lock(holder);
            QVERIFY(lock.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
            // The transaction is left open on purpose. With WAL set before it, other connections
            // can still read the database but cannot write to it.
            QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        } else {
            withoutPrivileges.emplace();
            // Without write permission on the folder, SQLite cannot create the database file in
            // it.
            QVERIFY(QFile::setPermissions(QFileInfo(path).absolutePath(),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }

        auto provider = planned();
        provider->toggleDryRun(false);
        QCoro::waitFor(provider->sortFiles());
        QCOMPARE(provider->statusMessage(), QStringLiteral("Successfully sorted 3 files!"));
        QCOMPARE(m_folder->list(), (QStringList{"Archives", "Documents", "Pictures"}));
        // A run that could not be journaled has no id, so there is nothing to offer for undo.
        QVERIFY(!provider->lastRunId());
        QVERIFY(provider->journalProblem());
        QVERIFY2(provider->journalProblem()->startsWith("Undo is unavailable: "),
                 qPrintable(*provider->journalProblem()));
        QVERIFY(provider->journalProblem()->contains(path));
        provider.reset();

        // Closing the connection drops the open transaction and its lock. This has to wait until
        // no QSqlDatabase handle or query uses the connection; the other two rows never add it.
        if (QSqlDatabase::contains(holderName))
            QSqlDatabase::removeDatabase(holderName);
        // Gives the owner write access back, which removing entries from the folder requires.
        QFile::setPermissions(QFileInfo(path).absolutePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

QTEST_GUILESS_MAIN(TestSortJournal)
#include "test_sort_journal.moc"
