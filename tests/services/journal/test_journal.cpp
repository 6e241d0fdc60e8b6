/*
 * Runs Journal against an SQLite file in a temporary folder and checks what comes back after runs
 * are written, undone, dropped for count or age, or read from an earlier format. Most tests start
 * from writeRun, which shows the order of calls: beginRun gives the id, writeIntents records a
 * batch, writeOutcomes closes that batch with its results and counts, and endRun ends the run. An
 * undo has the same shape, with an intent before its outcomes. Lists of files are passed in as
 * encoded by JournalCodec, and runFiles gives them back decoded beside the run's totals. Failures
 * show as an empty optional or false, with the reason in lastError.
 */
#include "services/journal/journal.h"
#include "services/journal/journal_codec.h"
#include "services/journal/journal_lock.h"
#include "support/file_privileges.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QtTest>

namespace {

JournalFile intended(const QByteArray &name, FileCategory category, quint64 inode)
{
    JournalFile file;
    file.name = name;
    file.category = category;
    // Starts with device, inode, size and modification time in nanoseconds. The size follows from
    // the inode, so inode 2 gives 1002 bytes and a mix-up between files would show. The time has
    // digits down to the nanosecond, so rounding to milliseconds would show too.
    file.identity = {2049, inode, 1000 + static_cast<qint64>(inode), 1700000000123456789LL, 0};
    // Equal identities describe a file that is still itself after a rename on one disk; a test
    // that wants a copy across disks overwrites this.
    file.placed = file.identity;
    return file;
}

QDateTime at(qint64 ms)
{
    // UTC keeps the comparisons independent of the time zone of the machine.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

// The journal's database: what a run writes comes back whole, the journal keeps to its bounds, and a
// database that cannot be used says why instead of failing silently.
class TestJournal : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempFolder> m_temp;

    // Depends on m_temp, so it is usable only between init and cleanup, and gives the same path
    // throughout one test.
    QString databasePath() const { return m_temp->filePath(QStringLiteral("data/Tidora/journal.sqlite")); }

    // A run of three files of which the first moved under a numbered name, the second moved across
    // disks, and the third failed.
    qint64 writeRun(Journal &journal, const QDateTime &started = at(1700000000000))
    {
        // QVERIFY returns without a value and does not fit a function with a result. A step that
        // fails gives 0 instead, which callers tell from a real id by checking for more than 0.
        const std::optional<qint64> run = journal.beginRun(QStringLiteral("/home/u/Downloads"),
                                                           RunOrigin::windowAutomatic, 3, started, "owner");
        if (!run)
            return 0;
        // The second name holds bytes that are not valid UTF-8, so it comes back intact only if
        // names are handled as bytes and not as text.
        std::vector<JournalFile> files{intended("photo.jpg", FileCategory::images, 1),
                                       intended("r\xe9sum\xe9.pdf", FileCategory::documents, 2),
                                       intended("song.mp3", FileCategory::audio, 3)};
        // The 0 after the run identifies the batch, and writeOutcomes repeats it to close the same
        // one. The last two values are read back as createdFolders and writtenNs.
        if (!journal.writeIntents(*run, 0, JournalCodec::encodeIntents(files), 0b101, 42))
            return 0;
        // The outcomes are filled into the same vector the intents were encoded from, so both
        // encodings list the files in the same order.
        files[0].outcome = JournalFile::Outcome::moved;
        files[0].destination = "Pictures/photo_1.jpg";
        files[1].outcome = JournalFile::Outcome::moved;
        files[1].destination = JournalCodec::plainDestination(files[1]);
        // A copy on another disk has a new device and inode but keeps the size and modification
        // time of its source.
        files[1].placed = {77, 9, files[1].identity.size, files[1].identity.modifiedNs, 5};
        files[2].outcome = JournalFile::Outcome::failed;
        files[2].error = EACCES;
        files[2].reason = QStringLiteral("Permission denied");
        Journal::CategoryCounts counts;
        // Each slot is labelled with the category whose enum value equals its index. The index
        // used below must therefore match the file's category, as counts[4] does for audio.
        for (std::size_t c = 0; c < counts.size(); ++c)
            counts[c].category = static_cast<FileCategory>(c);
        counts[0].moved = 1;
        counts[1].moved = 1;
        counts[4].failed = 1;
        if (!journal.writeOutcomes(*run, 0, JournalCodec::encodeOutcomes(files), counts))
            return 0;
        if (!journal.endRun(*run, JournalRun::State::finished, started.addSecs(2), QString(), true))
            return 0;
        return *run;
    }

private slots:
    // Qt Test calls this before each test and each data row, so no database is carried over from
    // one to the next.
    void init() { m_temp = std::make_unique<TempFolder>(); }
    void cleanup() { m_temp.reset(); }

    void aRunComesBackAsItWasWritten()
    {
        Journal journal(databasePath());
        const qint64 id = writeRun(journal);
        QVERIFY2(id > 0, qPrintable(journal.lastError()));

        const std::optional<Journal::RunFiles> read = journal.runFiles(id);
        QVERIFY(read);
        const JournalRun &run = read->run;
        QCOMPARE(run.folder, QStringLiteral("/home/u/Downloads"));
        QCOMPARE(run.origin, RunOrigin::windowAutomatic);
        QVERIFY(run.isAutomatic());
        QCOMPARE(run.started, at(1700000000000));
        QCOMPARE(run.ended, at(1700000002000));
        QCOMPARE(run.state, JournalRun::State::finished);
        QCOMPARE(run.total, 3);
        QCOMPARE(run.moved, 2);
        QCOMPARE(run.failed, 1);
        QCOMPARE(run.createdFolders, quint8(0b101));
        // Only the categories with a count above zero come back, in the order of their slots.
        // Three of the slots were filled, so audio, written to slot 4, is found at index 2.
        QCOMPARE(run.categories.size(), 3);
        QCOMPARE(run.categories[2].category, FileCategory::audio);
        QCOMPARE(run.categories[2].failed, 1);

        QCOMPARE(read->files.size(), std::size_t(3));
        QCOMPARE(read->sortBatches.size(), std::size_t(1));
        QCOMPARE(read->sortBatches[0].writtenNs, 42);
        QVERIFY(read->sortBatches[0].done);
        const JournalFile &numbered = read->files[0];
        QCOMPARE(numbered.name, QByteArray("photo.jpg"));
        QCOMPARE(numbered.destination, QByteArray("Pictures/photo_1.jpg"));
        QCOMPARE(numbered.identity.inode, quint64(1));
        QCOMPARE(numbered.identity.modifiedNs, 1700000000123456789LL);
        // The first file was renamed on its own disk, so where it ended up it is still the same
        // file.
        QVERIFY(numbered.placed.sameFile(numbered.identity));
        const JournalFile &copied = read->files[1];
        QCOMPARE(copied.name, QByteArray("r\xe9sum\xe9.pdf"));
        QCOMPARE(copied.destination, QByteArray("Documents/r\xe9sum\xe9.pdf"));
        QCOMPARE(copied.placed.device, quint64(77));
        QCOMPARE(copied.placed.size, copied.identity.size);
        const JournalFile &failed = read->files[2];
        QCOMPARE(failed.outcome, JournalFile::Outcome::failed);
        QCOMPARE(failed.error, EACCES);
        QCOMPARE(failed.reason, QStringLiteral("Permission denied"));
        // The file never moved, so there is no place for an undo to fetch it from.
        QVERIFY(failed.destination.isEmpty());
    }

    // The subfolders a run removed come back with what an undo makes them again with.
    void removedFoldersComeBackAsWritten()
    {
        Journal journal(databasePath());
        const qint64 id = writeRun(journal);
        QVERIFY2(id > 0, qPrintable(journal.lastError()));
        QCOMPARE(journal.run(id)->removedFolders, 0);
        // The mode includes the set-group-ID bit, so keeping just the nine permission bits would
        // fail the test. The two times differ, so swapping them would fail it as well.
        const JournalFolder trip{"Trip/Day \xe9",
                                 {02750, 1000, 100, 1500000000111111111, 1500001000222222222},
                                 JournalFolder::State::removing};
        QVERIFY2(journal.writeFolders(id, {trip}), qPrintable(journal.lastError()));
        JournalFolder removed = trip;
        removed.state = JournalFolder::State::removed;
        // Writing the same path again replaces its entry instead of adding one: after removing and
        // then removed, one folder comes back, in its later state.
        QVERIFY(journal.writeFolders(id, {removed}));
        const std::optional<Journal::RunFiles> read = journal.runFiles(id);
        QVERIFY(read);
        QCOMPARE(read->run.removedFolders, 1);
        QCOMPARE(read->folders.size(), std::size_t(1));
        const JournalFolder &folder = read->folders[0];
        QCOMPARE(folder.path, trip.path);
        QCOMPARE(folder.state, JournalFolder::State::removed);
        QCOMPARE(folder.attributes.mode, 02750u);
        QCOMPARE(folder.attributes.owner, 1000u);
        QCOMPARE(folder.attributes.group, 100u);
        QCOMPARE(folder.attributes.accessedNs, 1500000000111111111);
        QCOMPARE(folder.attributes.modifiedNs, 1500001000222222222);
        QCOMPARE(journal.runs(1)->front().removedFolders, 1);
    }

    void undoOutcomesFollowTheirBatches()
    {
        Journal journal(databasePath());
        const qint64 id = writeRun(journal);
        QVERIFY(journal.beginUndo(id, at(1700000100000), "undoer"));
        // The first batch is cut short after the first file; the next takes up the second.
        const std::optional<qint64> first = journal.writeUndoIntent(id, 0, 2, 7);
        QVERIFY(first);
        std::optional<Journal::RunFiles> files = journal.runFiles(id);
        QVERIFY(files);
        // Both references point into files, so they must not be used once files is assigned again
        // near the end of the test.
        JournalFile &photo = files->files[0];
        JournalFile &resume = files->files[1];
        // An undo batch counts as open from its intent until its outcomes are written.
        QVERIFY(!files->undoBatches[0].done);
        photo.undo = JournalFile::UndoOutcome::restored;
        photo.restoredTo = "photo_1.jpg";
        // The list covers both files although only the first was dealt with. The second goes in
        // with its undo outcome still unset, which leaves it to the next batch.
        const std::vector<const JournalFile *> cut{&photo, &resume};
        QVERIFY(journal.writeUndoOutcomes(id, *first, JournalCodec::encodeUndoOutcomes(cut), 1, 0));
        const std::optional<qint64> second = journal.writeUndoIntent(id, 1, 2, 8);
        QVERIFY(second);
        resume.undo = JournalFile::UndoOutcome::changed;
        const std::vector<const JournalFile *> rest{&resume};
        // The last two arguments are this batch's restored and not restored files. The batches add
        // up: 1 and 0, then 0 and 1, give the totals of 1 and 1 checked below.
        QVERIFY(journal.writeUndoOutcomes(id, *second, JournalCodec::encodeUndoOutcomes(rest), 0, 1));
        QVERIFY(journal.endUndo(id, at(1700000101000)));

        files = journal.runFiles(id);
        QVERIFY(files);
        QCOMPARE(files->files[0].undo, JournalFile::UndoOutcome::restored);
        QCOMPARE(files->files[0].restoredTo, QByteArray("photo_1.jpg"));
        QCOMPARE(files->files[1].undo, JournalFile::UndoOutcome::changed);
        // Sorting this file failed, so the undo had nothing to put back.
        QCOMPARE(files->files[2].undo, JournalFile::UndoOutcome::none);
        QVERIFY(files->run.isUndone());
        QCOMPARE(files->run.undoEnded, at(1700000101000));
        QCOMPARE(files->run.restored, 1);
        QCOMPARE(files->run.notRestored, 1);
    }

    void keepsTheNewestRunsAndNoneTooOld()
    {
        const Journal::Bounds bounds{10, 90};
        Journal journal(databasePath(), bounds);
        const QDateTime now = at(1750000000000);
        // A run older than the bound, then more runs than the bound.
        const qint64 old = writeRun(journal, now.addDays(-bounds.days - 1));
        QVERIFY(old > 0);
        // Still there after its own writes: it goes when later runs are written.
        QVERIFY(journal.runFiles(old));
        qint64 newest = 0;
        // Adds nine runs, which makes ten with the old one. That is within the bound on the count,
        // so the old run can only have gone for its age.
        for (int i = 0; i < bounds.runs - 1; ++i)
            newest = writeRun(journal, now.addSecs(-1000 + i));
        QVERIFY(!journal.runFiles(old));
        // Five more make fourteen recent runs, of which the newest ten stay.
        for (int i = 0; i < 5; ++i)
            newest = writeRun(journal, now.addSecs(i));
        QVERIFY(newest > 0);
        // Asks for far more runs than the bound, so the size that comes back shows what is stored
        // and not the limit of the query.
        const std::optional<QList<JournalRun>> runs = journal.runs(1000);
        QVERIFY(runs);
        QCOMPARE(runs->size(), bounds.runs);
        QCOMPARE(runs->front().id, newest);
        // Ids rise by one per run, so the ten kept are newest - 9 to newest, and newest - 10 is
        // the first one gone.
        QCOMPARE(runs->back().id, newest - bounds.runs + 1);
        QVERIFY(!journal.runFiles(newest - bounds.runs));
        // Nothing of a run that is gone is left behind.
        QSqlDatabase database =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        database.setDatabaseName(databasePath());
        QVERIFY(database.open());
        QSqlQuery left(database);
        QVERIFY(left.exec(
            QStringLiteral("SELECT COUNT(*) FROM sort_intents WHERE run NOT IN (SELECT id FROM runs)")));
        QVERIFY(left.next());
        QCOMPARE(left.value(0).toInt(), 0);
        database.close();
        // Dropping the handle comes before removeDatabase, which expects that no QSqlDatabase
        // object still uses the connection.
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    }

    void unfinishedRunsAreKept()
    {
        const Journal::Bounds bounds{3, 90};
        Journal journal(databasePath(), bounds);
        // Started in 1970 and followed by four runs where three are kept, this run is past both
        // bounds. It stays because endRun was never called for it, and recovery still has to find
        // it.
        const std::optional<qint64> unfinished =
            journal.beginRun(QStringLiteral("/f"), RunOrigin::windowButton, 1, at(0), "gone");
        QVERIFY(unfinished);
        for (int i = 0; i < bounds.runs + 1; ++i)
            QVERIFY(writeRun(journal, at(1750000000000)) > 0);
        const std::optional<QList<JournalRun>> left = journal.unfinishedRuns();
        QVERIFY(left);
        QCOMPARE(left->size(), 1);
        QCOMPARE(left->front().id, *unfinished);
        QCOMPARE(left->front().owner, QStringLiteral("gone"));
    }

    // A run's lock is taken over only once its program has ended, however it ended: even a program
    // killed while making the lock's file leaves nothing that holds the run.
    void aRunsLockIsTakenOverOnlyFromAProgramThatEnded()
    {
        std::unique_ptr<JournalLock> held = JournalLock::take(databasePath());
        QVERIFY(held);
        const QString token = held->token();
        // Refused even within the process that holds the lock, so a second take-over in one
        // program cannot succeed by accident.
        QVERIFY(!JournalLock::takeOver(databasePath(), token));
        held.reset();
        // The lock this returns is dropped at the end of the statement, which frees the run again.
        QVERIFY(JournalLock::takeOver(databasePath(), token));

        const QString cutShort = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(QDir().mkpath(m_temp->filePath(QStringLiteral("data/Tidora/locks"))));
        // A lock's file is named after its token, in a folder beside the database. An empty file
        // stands for a program killed before it held the lock.
        QFile empty(m_temp->filePath(QStringLiteral("data/Tidora/locks/%1.lock").arg(cutShort)));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        std::unique_ptr<JournalLock> taken = JournalLock::takeOver(databasePath(), cutShort);
        QVERIFY(taken);
        QCOMPARE(taken->token(), cutShort);
        // The run taken over is now held by taken, so it is refused like any other live one.
        QVERIFY(!JournalLock::takeOver(databasePath(), cutShort));
    }

    void eachThreadHasItsOwnConnection()
    {
        Journal journal(databasePath());
        QVERIFY(writeRun(journal) > 0);
        std::optional<QList<JournalRun>> seen;
        // A Qt SQL connection may be used only in the thread that made it, so this read cannot
        // borrow the one writeRun used. The result is written here and read after wait has
        // returned, so the two threads do not touch it at once.
        QThread *thread = QThread::create([&] { seen = journal.runs(10); });
        thread->start();
        QVERIFY(thread->wait(30000));
        delete thread;
        QVERIFY(seen);
        QCOMPARE(seen->size(), 1);
    }

    // A journal of an earlier format, whose runs lack the newer counts, is brought up to this one: its
    // runs read as they were, with none of the newer counts, and new runs count everything.
    void anEarlierFormatIsBroughtUpToDate_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("missing");
        QTest::newRow("before files in use") << 1 << QStringList{"in_use", "identical", "trashed"};
        QTest::newRow("before identical files") << 2 << QStringList{"identical", "trashed"};
        // This format already has all the counts and lacks only the table of removed folders,
        // which the test drops for every row.
        QTest::newRow("before removed subfolders") << 3 << QStringList{};
    }

    void anEarlierFormatIsBroughtUpToDate()
    {
        QFETCH(int, format);
        QFETCH(QStringList, missing);
        const QString path = databasePath();
        qint64 old = 0;
        {
            // The earlier format is made by writing a journal of this one and then taking the
            // newer parts away. The block ends the journal before another connection changes its
            // tables.
            Journal journal(path);
            old = writeRun(journal);
            QVERIFY(old > 0);
        }
        {
            // The block also destroys the handle and its query before the connection is removed by
            // name.
            QSqlDatabase earlier =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("earlier"));
            earlier.setDatabaseName(path);
            QVERIFY(earlier.open());
            QSqlQuery query(earlier);
            QVERIFY(query.exec(QStringLiteral("DROP TABLE removed_folders")));
            // The counts are kept both per run and per category, so the columns have to go from
            // both tables.
            for (const char *table : {"runs", "run_categories"}) {
                for (const QString &column : missing)
                    QVERIFY2(query.exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(table, column)),
                             qPrintable(query.lastError().text()));
            }
            // SQLite keeps this number in the file for the program's own use, and here it tells
            // Journal which format it is opening.
            QVERIFY(query.exec(QStringLiteral("PRAGMA user_version=%1").arg(format)));
            earlier.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("earlier"));

        Journal journal(path);
        const std::optional<JournalRun> before = journal.run(old);
        QVERIFY2(before, qPrintable(journal.lastError()));
        QCOMPARE(before->moved, 2);
        QCOMPARE(before->failed, 1);
        QCOMPARE(before->identical, 0);
        const std::optional<qint64> run = journal.beginRun(QStringLiteral("/home/u/Downloads"),
                                                           RunOrigin::commandLine, 2, at(1700000100000), {});
        QVERIFY(run);
        std::vector<JournalFile> files{intended("a.jpg", FileCategory::images, 4),
                                       intended("b.jpg", FileCategory::images, 5)};
        QVERIFY(journal.writeIntents(*run, 0, JournalCodec::encodeIntents(files), 0, 0));
        files[0].outcome = JournalFile::Outcome::identical;
        files[0].identicalTo = "Pictures/a.jpg";
        files[1].outcome = JournalFile::Outcome::trashed;
        files[1].identicalTo = "Pictures/b.jpg";
        // A trashed file's destination is an absolute path, unlike that of a sorted file, which is
        // relative to the run's folder.
        files[1].destination = "/home/u/.local/share/Trash/files/b.jpg";
        Journal::CategoryCounts counts;
        for (std::size_t c = 0; c < counts.size(); ++c)
            counts[c].category = static_cast<FileCategory>(c);
        // Both files are images, so both counts go into one slot and the run comes back with a
        // single category.
        counts[0].identical = 1;
        counts[0].trashed = 1;
        QVERIFY(journal.writeOutcomes(*run, 0, JournalCodec::encodeOutcomes(files), counts));
        const std::optional<QList<JournalRun>> runs = journal.runs(10);
        QVERIFY2(runs && runs->size() == 2, qPrintable(journal.lastError()));
        const JournalRun &newest = runs->front();
        QCOMPARE(newest.identical, 1);
        QCOMPARE(newest.trashed, 1);
        QCOMPARE(newest.categories.size(), 1);
        QCOMPARE(newest.categories[0].identical, 1);
        QCOMPARE(newest.categories[0].trashed, 1);
        QCOMPARE(runs->back().categories.size(), 3);
        // Works only if the upgrade has made the dropped table again.
        QVERIFY(journal.writeFolders(*run, {{"Trip", {0755, 0, 0, 1, 2}, JournalFolder::State::removed}}));
        QCOMPARE(journal.run(*run)->removedFolders, 1);
    }

    void aDatabaseThatCannotBeUsedSaysWhy_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not a database") << "garbage"
                                        << "not a database";
        QTest::newRow("read-only folder") << "read-only"
                                          << "";
        QTest::newRow("locked by another program") << "locked"
                                                   << "locked";
    }

    void aDatabaseThatCannotBeUsedSaysWhy()
    {
        QFETCH(QString, damage);
        QFETCH(QString, expected);
        const QString path = databasePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Filled only in the row that locks the database. Being optional, it can be emptied before
        // its connection is removed.
        std::optional<QSqlDatabase> holder;
        std::optional<WithoutFilePrivileges> withoutPrivileges;
        if (damage == "garbage") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // These bytes lack the header SQLite looks for at the start of a file. Leaving the
            // block closes the file, so they are written out before the journal opens it.
            file.write(QByteArray(8192, 'x'));
        } else if (damage == "read-only") {
            // Has to precede the write below, as root could create the database in a folder
            // without write permission.
            withoutPrivileges.emplace();
            QVERIFY(QFile::setPermissions(QFileInfo(path).absolutePath(),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else {
            Journal first(path);
            // Leaves a complete database behind, so the later failure comes from the lock and not
            // from missing tables.
            QVERIFY(writeRun(first) > 0);
            holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            holder->setDatabaseName(path);
            QVERIFY(holder->open());
            QSqlQuery lock(*holder);
            // The transaction belongs to the connection and not to the query, so it goes on after
            // this block for as long as holder stays open.
            QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        }

        Journal journal(path);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(writeRun(journal), 0);
        // Waiting for a lock has to end in bounded time, or another program could hang the caller.
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!journal.lastError().isEmpty());
        QVERIFY2(journal.lastError().contains(expected, Qt::CaseInsensitive),
                 qPrintable(journal.lastError()));

        if (holder) {
            holder->close();
            holder.reset();
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        }
        // Without write permission on the folder its contents could not be deleted, so it is given
        // back before cleanup. In the other rows this changes nothing that matters.
        QFile::setPermissions(QFileInfo(path).absolutePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

QTEST_GUILESS_MAIN(TestJournal)
#include "test_journal.moc"
