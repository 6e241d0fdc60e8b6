/*
 * Keeps an SQLite record of sort runs and their undos, so that a run cut short can be settled
 * later and a finished one taken back. beginRun adds a row, each batch adds an intent and then its
 * outcomes, and endRun closes the row and prunes old runs; an undo goes the same way through its
 * own methods. Run data is written through transact, so rows and counters change together or not
 * at all. Each thread gets its own connection on first use, while a mutex guards the shared error
 * text and connection names. runFiles puts the batches back together in order.
 */
#include "services/journal/journal.h"

#include "services/files/file_name_codec.h"
#include "services/files/private_files.h"
#include "services/journal/journal_codec.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <span>

namespace {

// Kept in the file's user_version and compared by prepareSchema. A change to the tables needs a
// higher number here and a step from the format before it, or journals already on disk would be
// used with columns missing.
constexpr int schemaVersion = 4;
// A database another program holds locked is given up on after this long: the run goes on
// without its journal rather than wait.
constexpr int busyTimeoutMs = 250;

// The tables of a new journal, already with the columns that fromFormat1 and fromFormat2 add to
// older ones. A column added here needs such a step as well, since CREATE TABLE IF NOT EXISTS
// leaves an existing table as it is.
const char *const schema[] = {
    "CREATE TABLE IF NOT EXISTS runs("
    " id INTEGER PRIMARY KEY,"
    " folder TEXT NOT NULL,"
    " origin INTEGER NOT NULL,"
    " started INTEGER NOT NULL," // milliseconds since the epoch
    " ended INTEGER,"
    " state INTEGER NOT NULL,"
    " total INTEGER NOT NULL,"
    " moved INTEGER NOT NULL DEFAULT 0,"
    " failed INTEGER NOT NULL DEFAULT 0,"
    " stop_error TEXT,"
    " complete INTEGER NOT NULL DEFAULT 1,"
    " created_folders INTEGER NOT NULL DEFAULT 0,"
    " owner TEXT," // the lock of the program that runs its sort or undo
    " undo_state INTEGER NOT NULL DEFAULT 0,"
    " undo_started INTEGER,"
    " undo_ended INTEGER,"
    " restored INTEGER NOT NULL DEFAULT 0,"
    " not_restored INTEGER NOT NULL DEFAULT 0,"
    " in_use INTEGER NOT NULL DEFAULT 0,"    // left in place: written to, or downloads under way
    " identical INTEGER NOT NULL DEFAULT 0," // the same as another file: left in place
    " trashed INTEGER NOT NULL DEFAULT 0)",  // the same as another file: put in the Trash
    "CREATE TABLE IF NOT EXISTS run_categories("
    " run INTEGER NOT NULL, category INTEGER NOT NULL,"
    " moved INTEGER NOT NULL, failed INTEGER NOT NULL, in_use INTEGER NOT NULL DEFAULT 0,"
    " identical INTEGER NOT NULL DEFAULT 0, trashed INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY(run, category)) WITHOUT ROWID",
    // Each batch's files, packed by JournalCodec.
    "CREATE TABLE IF NOT EXISTS sort_intents(run INTEGER NOT NULL, first INTEGER NOT NULL, written INTEGER "
    "NOT NULL,"
    " files BLOB NOT NULL, PRIMARY KEY(run, first))",
    "CREATE TABLE IF NOT EXISTS sort_outcomes(run INTEGER NOT NULL, first INTEGER NOT NULL, files BLOB NOT "
    "NULL,"
    " PRIMARY KEY(run, first))",
    // An undo cut short leaves files of its last batch for the next undo, which may then begin a
    // batch at the same file: its batches are told apart by their order.
    "CREATE TABLE IF NOT EXISTS undo_intents(id INTEGER PRIMARY KEY, run INTEGER NOT NULL,"
    " first INTEGER NOT NULL, end INTEGER NOT NULL, written INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS undo_intents_of_run ON undo_intents(run)",
    "CREATE TABLE IF NOT EXISTS undo_outcomes(intent INTEGER PRIMARY KEY, run INTEGER NOT NULL,"
    " files BLOB NOT NULL)",
    "CREATE INDEX IF NOT EXISTS undo_outcomes_of_run ON undo_outcomes(run)",
};

// From the first format: files in use were counted as failed until then.
const char *const fromFormat1[] = {
    "ALTER TABLE runs ADD COLUMN in_use INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE run_categories ADD COLUMN in_use INTEGER NOT NULL DEFAULT 0",
};

// From the second format: identical files were journaled one by one but not counted. The runs of
// that format count none.
const char *const fromFormat2[] = {
    "ALTER TABLE runs ADD COLUMN identical INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE runs ADD COLUMN trashed INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE run_categories ADD COLUMN identical INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE run_categories ADD COLUMN trashed INTEGER NOT NULL DEFAULT 0",
};

// From the third format: subfolders a run emptied could not be removed until then. A new journal
// takes it too.
const char *const fromFormat3[] = {
    "CREATE TABLE IF NOT EXISTS removed_folders(run INTEGER NOT NULL, path BLOB NOT NULL,"
    " mode INTEGER NOT NULL, owner INTEGER NOT NULL, grp INTEGER NOT NULL,"
    " accessed INTEGER NOT NULL, modified INTEGER NOT NULL," // nanoseconds since the epoch
    " state INTEGER NOT NULL, PRIMARY KEY(run, path)) WITHOUT ROWID",
};

// readRun reads these by position, from id at 0 to the count of removed folders at 21, so a column
// put in or moved here shifts the numbers there. The subquery refers to runs.id, so a query using
// the list must select from runs under that name.
const char *const runColumns =
    "id, folder, origin, started, ended, state, total, moved, failed, stop_error, complete, undo_state,"
    " undo_started, undo_ended, restored, not_restored, created_folders, owner, in_use, identical, trashed,"
    " (SELECT COUNT(*) FROM removed_folders f WHERE f.run = runs.id AND f.state IN (1, 3, 4))";

const char *const categoryColumns = "category, moved, failed, in_use, identical, trashed";

std::atomic<quint64> journalsMade{0};
std::atomic<quint64> threadsSeen{0};

// A key of the calling thread that no later thread reuses, unlike its address or its id.
quint64 threadKey()
{
    // Set once in each thread, at its first call. The connection of a thread that ended without
    // close stays registered until the destructor; were its key given out again, a new thread
    // would pick up a connection made in another.
    thread_local const quint64 key = ++threadsSeen;
    return key;
}

// A folder's path as the runs table keeps it: text, or its bytes where they are not UTF-8, which
// text in SQLite cannot hold. Bound the same way for a lookup, it finds the rows of either kind.
QVariant folderValue(const QString &folder)
{
    // Text that survives the trip to bytes and back is bound as text. A name with a lone byte 0xFF
    // does not, as fromUtf8 puts U+FFFD in its place: the bytes are bound instead, as a BLOB,
    // which SQLite never finds equal to a text.
    const QByteArray bytes = FileNameCodec::encode(folder);
    return QString::fromUtf8(bytes) == folder ? QVariant(folder) : QVariant(bytes);
}

QString folderOf(const QVariant &value)
{
    // The TEXT column stores a BLOB unchanged, so the type that comes back tells which form
    // folderValue chose.
    return value.typeId() == QMetaType::QByteArray ? FileNameCodec::decode(value.toByteArray())
                                                   : value.toString();
}

QDateTime fromMs(const QVariant &value)
{
    return value.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

JournalRun readRun(const QSqlQuery &query)
{
    JournalRun run;
    run.id = query.value(0).toLongLong();
    run.folder = folderOf(query.value(1));
    run.origin = static_cast<RunOrigin>(query.value(2).toInt());
    run.started = fromMs(query.value(3));
    run.ended = fromMs(query.value(4));
    run.state = static_cast<JournalRun::State>(query.value(5).toInt());
    run.total = query.value(6).toLongLong();
    run.moved = query.value(7).toLongLong();
    run.failed = query.value(8).toLongLong();
    run.stopError = query.value(9).toString();
    run.complete = query.value(10).toBool();
    run.undoState = static_cast<JournalRun::UndoState>(query.value(11).toInt());
    run.undoStarted = fromMs(query.value(12));
    run.undoEnded = fromMs(query.value(13));
    run.restored = query.value(14).toLongLong();
    run.notRestored = query.value(15).toLongLong();
    run.createdFolders = static_cast<quint8>(query.value(16).toUInt());
    run.owner = query.value(17).toString();
    run.inUse = query.value(18).toLongLong();
    run.identical = query.value(19).toLongLong();
    run.trashed = query.value(20).toLongLong();
    run.removedFolders = query.value(21).toLongLong();
    return run;
}

// A row of run_categories, its columns from `first` on in the order of categoryColumns.
JournalRun::CategoryCount readCategory(const QSqlQuery &query, int first)
{
    return {static_cast<FileCategory>(query.value(first).toInt()),
            query.value(first + 1).toLongLong(),
            query.value(first + 2).toLongLong(),
            query.value(first + 3).toLongLong(),
            query.value(first + 4).toLongLong(),
            query.value(first + 5).toLongLong()};
}

} // namespace

Journal::Journal(QString path, Bounds bounds)
    : m_path(std::move(path))
    , m_bounds(bounds)
    , m_connectionPrefix(QStringLiteral("tidora-journal-%1-").arg(++journalsMade))
{}

Journal::~Journal()
{
    // Removes the connections of all threads without taking the lock, so no other thread may still
    // be using the journal.
    for (const QString &name : std::as_const(m_connections))
        QSqlDatabase::removeDatabase(name);
}

QString Journal::lastError() const
{
    // Shared by all threads: the latest failure of any of them is read. A later success does not
    // clear it, so it has a meaning only after a call reported failure.
    QMutexLocker lock(&m_mutex);
    return m_lastError;
}

bool Journal::fail(const QString &error)
{
    // Returns false so that a caller can store the error and report failure in one statement.
    QMutexLocker lock(&m_mutex);
    m_lastError = error;
    return false;
}

bool Journal::open()
{
    return connection().has_value();
}

void Journal::close()
{
    // Lets go of the calling thread's connection alone. No query or QSqlDatabase copy of it may be
    // left by then, since removeDatabase would pull the connection from under them. A later call
    // makes a new one under the same name.
    const QString name = m_connectionPrefix + QString::number(threadKey());
    if (!QSqlDatabase::contains(name))
        return;
    QSqlDatabase::removeDatabase(name);
    QMutexLocker lock(&m_mutex);
    m_connections.removeOne(name);
}

std::optional<QSqlDatabase> Journal::connection()
{
    // Qt allows a connection to be used only in the thread that made it, hence the thread in the
    // name. An open one is returned at once; one left closed by a failed attempt falls through and
    // is set up again.
    const QString name = m_connectionPrefix + QString::number(threadKey());
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase database = QSqlDatabase::database(name, false);
        if (database.isOpen())
            return database;
    } else {
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // Held only to the end of this block: fail, called below, takes the same mutex.
        QMutexLocker lock(&m_mutex);
        m_connections.append(name);
    }
    QSqlDatabase database = QSqlDatabase::database(name, false);
    if (!database.isValid()) {
        fail(tr("the SQLite driver of Qt is missing"));
        return std::nullopt;
    }
    if (!PrivateFiles::makeFolder(QFileInfo(m_path).absolutePath())) {
        fail(tr("cannot create the folder %1").arg(QFileInfo(m_path).absolutePath()));
        return std::nullopt;
    }
    // SQLite gives its side files the modes of the journal's own file.
    PrivateFiles::create(m_path);
    // Files from an earlier session keep the modes they had, so they are narrowed at each opening.
    // -wal and -shm belong to write-ahead logging, -journal to SQLite's rollback mode.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        PrivateFiles::narrow(m_path + QLatin1String(suffix));
    database.setDatabaseName(m_path);
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!database.open()) {
        fail(database.lastError().text());
        return std::nullopt;
    }
    // Closed again when the schema cannot be used, so that the next call finds the connection not
    // open and repeats the whole check instead of handing out an unprepared database.
    if (!prepareSchema(database)) {
        database.close();
        return std::nullopt;
    }
    return database;
}

bool Journal::prepareSchema(QSqlDatabase &database)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next())
        return fail(query.lastError().text());
    if (query.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
        return fail(
            tr("the journal cannot be written ahead (journal mode %1)").arg(query.value(0).toString()));
    // A transaction is on disk once the operating system has it: a crash of the program loses
    // nothing, only a crash of the whole system may lose the last transactions.
    if (!query.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        return fail(query.lastError().text());
    // Runs are written once and read back rarely, so a small page cache costs little, and it keeps a
    // program that sorts on a timer for weeks from holding megabytes of old runs in memory.
    if (!query.exec(QStringLiteral("PRAGMA cache_size=-256")))
        return fail(query.lastError().text());
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return fail(query.lastError().text());
    // SQLite gives 0 for a file whose user_version was never set, which here means a new journal.
    const int version = query.value(0).toInt();
    if (version == schemaVersion)
        return true;
    if (version < 0 || version > schemaVersion)
        return fail(tr("the journal was written by another version of Tidora (format %1)").arg(version));
    // A new journal is made whole; an older one goes through each format after its own.
    std::vector<std::span<const char *const>> steps;
    // Version 1 takes all three upgrades in order, version 2 the last two, version 3 the last
    // alone. A new journal must pass over the first two: their ALTER statements would fail on
    // columns the schema already made.
    if (version == 0)
        steps.emplace_back(schema);
    if (version == 1)
        steps.emplace_back(fromFormat1);
    if (version == 1 || version == 2)
        steps.emplace_back(fromFormat2);
    steps.emplace_back(fromFormat3);
    // The steps and the new version number are committed together, as user_version is rolled back
    // with the rest: a crash halfway leaves the old format whole, to be upgraded at the next
    // opening.
    if (!database.transaction())
        return fail(database.lastError().text());
    for (const std::span<const char *const> statements : steps) {
        for (const char *statement : statements) {
            if (!query.exec(QString::fromLatin1(statement))) {
                const QString error = query.lastError().text();
                database.rollback();
                return fail(error);
            }
        }
    }
    if (!query.exec(QStringLiteral("PRAGMA user_version=%1").arg(schemaVersion)) || !database.commit()) {
        const QString error =
            query.lastError().isValid() ? query.lastError().text() : database.lastError().text();
        database.rollback();
        return fail(error);
    }
    return true;
}

// Runs `work` in one transaction on the calling thread's connection: true from it commits, false
// rolls back what it wrote. `work` must not call another method that comes back here, as SQLite
// refuses a transaction inside a transaction.
bool Journal::transact(const std::function<bool(QSqlQuery &)> &work)
{
    std::optional<QSqlDatabase> database = connection();
    if (!database)
        return false;
    if (!database->transaction())
        return fail(database->lastError().text());
    QSqlQuery query(*database);
    if (!work(query)) {
        const QString error = query.lastError().text();
        database->rollback();
        return fail(error);
    }
    if (!database->commit()) {
        // Read before the rollback, which may put an error of its own in its place.
        const QString error = database->lastError().text();
        database->rollback();
        return fail(error);
    }
    return true;
}

std::optional<qint64> Journal::beginRun(const QString &folder, RunOrigin origin, qint64 total,
                                        const QDateTime &started, const QString &owner)
{
    // The row says `running` and names its owner from the start, so a crash right after it leaves
    // something for unfinishedRuns to find. The id is returned only when the commit went through.
    qint64 id = 0;
    const bool written = transact([&](QSqlQuery &query) {
        query.prepare(QStringLiteral("INSERT INTO runs(folder, origin, started, state, total, owner)"
                                     " VALUES(?, ?, ?, ?, ?, ?)"));
        query.addBindValue(folderValue(folder));
        query.addBindValue(static_cast<int>(origin));
        query.addBindValue(started.toMSecsSinceEpoch());
        query.addBindValue(static_cast<int>(JournalRun::State::running));
        query.addBindValue(total);
        query.addBindValue(owner);
        if (!query.exec())
            return false;
        id = query.lastInsertId().toLongLong();
        return true;
    });
    return written ? std::optional<qint64>(id) : std::nullopt;
}

bool Journal::writeIntents(qint64 run, qint64 first, const QByteArray &intents, quint8 createdFolders,
                           qint64 writtenNs)
{
    // To be written before the batch's files move: InterruptedMove tells a batch's copies from
    // older files by the time its intent was written. The key (run, first) refuses a second intent
    // that begins at the same file.
    return transact([&](QSqlQuery &query) {
        query.prepare(
            QStringLiteral("INSERT INTO sort_intents(run, first, written, files) VALUES(?, ?, ?, ?)"));
        query.addBindValue(run);
        query.addBindValue(first);
        query.addBindValue(writtenNs);
        query.addBindValue(intents);
        if (!query.exec())
            return false;
        if (createdFolders == 0)
            return true;
        // The bits are joined to those already set: with 1 stored, a batch that brings 4 leaves 5,
        // so no batch clears what an earlier one recorded.
        query.prepare(QStringLiteral("UPDATE runs SET created_folders = created_folders | ? WHERE id = ?"));
        query.addBindValue(createdFolders);
        query.addBindValue(run);
        return query.exec();
    });
}

bool Journal::writeOutcomes(qint64 run, qint64 first, const QByteArray &outcomes,
                            const CategoryCounts &counts)
{
    // Outcomes and counters change in one transaction, and (run, first) is the key of
    // sort_outcomes: writing the same batch twice fails at the insert, before any count is added a
    // second time.
    return transact([&](QSqlQuery &query) {
        query.prepare(QStringLiteral("INSERT INTO sort_outcomes(run, first, files) VALUES(?, ?, ?)"));
        query.addBindValue(run);
        query.addBindValue(first);
        query.addBindValue(outcomes);
        if (!query.exec())
            return false;
        JournalRun::CategoryCount total;
        for (const JournalRun::CategoryCount &count : counts) {
            if (count.moved == 0 && count.failed == 0 && count.inUse == 0 && count.identical == 0 &&
                count.trashed == 0)
                continue;
            total.moved += count.moved;
            total.failed += count.failed;
            total.inUse += count.inUse;
            total.identical += count.identical;
            total.trashed += count.trashed;
            // The first batch with this category inserts the row and later ones add to it: 3 moved
            // files stored and 2 more from this batch give 5. `excluded` is the row that could not
            // be inserted.
            query.prepare(QStringLiteral(
                "INSERT INTO run_categories(run, category, moved, failed, in_use, identical, trashed)"
                " VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(run, category) DO UPDATE SET"
                " moved = moved + excluded.moved, failed = failed + excluded.failed,"
                " in_use = in_use + excluded.in_use, identical = identical + excluded.identical,"
                " trashed = trashed + excluded.trashed"));
            query.addBindValue(run);
            query.addBindValue(static_cast<int>(count.category));
            for (const qint64 value :
                 {count.moved, count.failed, count.inUse, count.identical, count.trashed})
                query.addBindValue(value);
            if (!query.exec())
                return false;
        }
        query.prepare(
            QStringLiteral("UPDATE runs SET moved = moved + ?, failed = failed + ?, in_use = in_use + ?,"
                           " identical = identical + ?, trashed = trashed + ? WHERE id = ?"));
        for (const qint64 value : {total.moved, total.failed, total.inUse, total.identical, total.trashed})
            query.addBindValue(value);
        query.addBindValue(run);
        return query.exec();
    });
}

bool Journal::endRun(qint64 run, JournalRun::State state, const QDateTime &ended, const QString &stopError,
                     bool complete)
{
    // The owner is cleared with the change of state, as no program runs the sort any more. An
    // empty `stopError` is stored as NULL, which readRun turns back into an empty string.
    const bool written = transact([&](QSqlQuery &query) {
        query.prepare(QStringLiteral("UPDATE runs SET state = ?, ended = ?, stop_error = ?, complete = ?,"
                                     " owner = NULL WHERE id = ?"));
        query.addBindValue(static_cast<int>(state));
        query.addBindValue(ended.toMSecsSinceEpoch());
        query.addBindValue(stopError.isEmpty() ? QVariant() : QVariant(stopError));
        query.addBindValue(complete);
        query.addBindValue(run);
        return query.exec();
    });
    if (!written)
        return false;
    // Pruning has a transaction of its own: when it fails, endRun returns false although the end
    // of the run is already committed.
    std::optional<QSqlDatabase> database = connection();
    return database && prune(*database, ended);
}

bool Journal::prune(QSqlDatabase &database, const QDateTime &now)
{
    // Picks the runs past either bound: started more than m_bounds.days before `now`, or not among
    // the m_bounds.runs newest ids. With a bound of 100 and ids 1 to 103, runs 1 to 3 go whatever
    // their age. A run marked as sorting or undoing stays, since its batches may still have to be
    // settled.
    QSqlQuery query(database);
    query.prepare(
        QStringLiteral("SELECT id FROM runs WHERE state != ? AND undo_state != ? AND"
                       " (started < ? OR id NOT IN (SELECT id FROM runs ORDER BY id DESC LIMIT ?))"));
    query.addBindValue(static_cast<int>(JournalRun::State::running));
    query.addBindValue(static_cast<int>(JournalRun::UndoState::running));
    query.addBindValue(now.addDays(-m_bounds.days).toMSecsSinceEpoch());
    query.addBindValue(m_bounds.runs);
    if (!query.exec())
        return fail(query.lastError().text());
    QList<qint64> expired;
    while (query.next())
        expired.append(query.value(0).toLongLong());
    if (expired.isEmpty())
        return true;
    return transact([&](QSqlQuery &remove) {
        for (const qint64 run : std::as_const(expired)) {
            // The tables declare no foreign keys, so nothing goes along with the run by itself. A
            // new table with rows by run must join this list: rows left behind could be read as
            // part of a later run, as SQLite may give a freed id again.
            for (const char *table : {"sort_intents", "sort_outcomes", "undo_intents", "undo_outcomes",
                                      "run_categories", "removed_folders"}) {
                remove.prepare(QStringLiteral("DELETE FROM %1 WHERE run = ?").arg(QLatin1String(table)));
                remove.addBindValue(run);
                if (!remove.exec())
                    return false;
            }
            remove.prepare(QStringLiteral("DELETE FROM runs WHERE id = ?"));
            remove.addBindValue(run);
            if (!remove.exec())
                return false;
        }
        return true;
    });
}

bool Journal::writeFolders(qint64 run, const std::vector<JournalFolder> &folders)
{
    // For a folder already recorded, this changes the state alone: mode, owner and times stay as
    // first written, whatever `folders` brings now.
    return transact([&](QSqlQuery &query) {
        query.prepare(QStringLiteral(
            "INSERT INTO removed_folders(run, path, mode, owner, grp, accessed, modified, state)"
            " VALUES(?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(run, path) DO UPDATE SET state = excluded.state"));
        for (const JournalFolder &folder : folders) {
            const FileSystem::FolderAttributes &a = folder.attributes;
            for (const QVariant &value : {QVariant(run), QVariant(folder.path), QVariant(a.mode),
                                          QVariant(a.owner), QVariant(a.group), QVariant(a.accessedNs),
                                          QVariant(a.modifiedNs), QVariant(static_cast<int>(folder.state))})
                query.addBindValue(value);
            if (!query.exec())
                return false;
        }
        return true;
    });
}

bool Journal::beginUndo(qint64 run, const QDateTime &started, const QString &owner)
{
    return transact([&](QSqlQuery &query) {
        // COALESCE keeps the time of the first start when an undo is taken up again: after starts
        // at 1000 and 5000 ms, undo_started still holds 1000.
        query.prepare(
            QStringLiteral("UPDATE runs SET undo_state = ?, undo_started = COALESCE(undo_started, ?),"
                           " owner = ? WHERE id = ?"));
        query.addBindValue(static_cast<int>(JournalRun::UndoState::running));
        query.addBindValue(started.toMSecsSinceEpoch());
        query.addBindValue(owner);
        query.addBindValue(run);
        // An UPDATE that matches no row is not an SQL error; the count makes an unknown run fail.
        return query.exec() && query.numRowsAffected() == 1;
    });
}

std::optional<qint64> Journal::writeUndoIntent(qint64 run, qint64 first, qint64 end, qint64 writtenNs)
{
    qint64 id = 0;
    const bool written = transact([&](QSqlQuery &query) {
        query.prepare(
            QStringLiteral("INSERT INTO undo_intents(run, first, end, written) VALUES(?, ?, ?, ?)"));
        query.addBindValue(run);
        query.addBindValue(first);
        query.addBindValue(end);
        query.addBindValue(writtenNs);
        if (!query.exec())
            return false;
        id = query.lastInsertId().toLongLong();
        return true;
    });
    return written ? std::optional<qint64>(id) : std::nullopt;
}

bool Journal::writeUndoOutcomes(qint64 run, qint64 intent, const QByteArray &outcomes, qint64 restored,
                                qint64 notRestored)
{
    return transact([&](QSqlQuery &query) {
        query.prepare(QStringLiteral("INSERT INTO undo_outcomes(intent, run, files) VALUES(?, ?, ?)"));
        query.addBindValue(intent);
        query.addBindValue(run);
        query.addBindValue(outcomes);
        if (!query.exec())
            return false;
        query.prepare(QStringLiteral(
            "UPDATE runs SET restored = restored + ?, not_restored = not_restored + ? WHERE id = ?"));
        query.addBindValue(restored);
        query.addBindValue(notRestored);
        query.addBindValue(run);
        return query.exec();
    });
}

bool Journal::endUndo(qint64 run, const QDateTime &ended, bool finished)
{
    return transact([&](QSqlQuery &query) {
        query.prepare(
            QStringLiteral("UPDATE runs SET undo_state = ?, undo_ended = ?, owner = NULL WHERE id = ?"));
        // An undo that did not finish goes back to `none` without an end time, but undo_started
        // and its batches stay, for the next undo to go on from.
        query.addBindValue(
            static_cast<int>(finished ? JournalRun::UndoState::finished : JournalRun::UndoState::none));
        query.addBindValue(finished ? QVariant(ended.toMSecsSinceEpoch()) : QVariant());
        query.addBindValue(run);
        return query.exec();
    });
}

std::optional<QList<JournalRun>> Journal::runs(int limit)
{
    std::optional<QSqlDatabase> database = connection();
    if (!database)
        return std::nullopt;
    QSqlQuery query(*database);
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT %1 FROM runs ORDER BY id DESC LIMIT ?").arg(QLatin1String(runColumns)));
    query.addBindValue(limit);
    if (!query.exec()) {
        fail(query.lastError().text());
        return std::nullopt;
    }
    QList<JournalRun> runs;
    QHash<qint64, qsizetype> positions;
    while (query.next()) {
        positions.insert(query.value(0).toLongLong(), runs.size());
        runs.append(readRun(query));
    }
    if (runs.isEmpty())
        return runs;
    query.prepare(QStringLiteral("SELECT run, %1 FROM run_categories WHERE run >= ? ORDER BY run, category")
                      .arg(QLatin1String(categoryColumns)));
    // The list goes from the highest id to the lowest, so its last run bounds this query: with
    // runs 9 and 8 listed, categories are read from run 8 on.
    query.addBindValue(runs.back().id);
    if (!query.exec()) {
        fail(query.lastError().text());
        return std::nullopt;
    }
    while (query.next()) {
        // Another program may have begun a run between the two queries; its categories have no
        // place in this list.
        const auto position = positions.constFind(query.value(0).toLongLong());
        if (position == positions.cend())
            continue;
        runs[*position].categories.append(readCategory(query, 1));
    }
    return runs;
}

std::optional<JournalRun> Journal::run(qint64 id)
{
    std::optional<QSqlDatabase> database = connection();
    if (!database)
        return std::nullopt;
    QSqlQuery query(*database);
    query.prepare(QStringLiteral("SELECT %1 FROM runs WHERE id = ?").arg(QLatin1String(runColumns)));
    query.addBindValue(id);
    if (!query.exec()) {
        fail(query.lastError().text());
        return std::nullopt;
    }
    if (!query.next()) {
        fail(tr("the journal holds no run %1").arg(id));
        return std::nullopt;
    }
    JournalRun run = readRun(query);
    query.prepare(QStringLiteral("SELECT %1 FROM run_categories WHERE run = ? ORDER BY category")
                      .arg(QLatin1String(categoryColumns)));
    query.addBindValue(id);
    if (!query.exec()) {
        fail(query.lastError().text());
        return std::nullopt;
    }
    while (query.next())
        run.categories.append(readCategory(query, 0));
    return run;
}

std::optional<Journal::RunFiles> Journal::runFiles(qint64 id)
{
    // Rebuilds the run in three passes: the sort batches make the list of files, the undo batches
    // mark files in it by their place, so they need it complete, and the removed folders come
    // last. Damage found in any pass gives up the whole run rather than return part of it.
    std::optional<JournalRun> run = this->run(id);
    if (!run)
        return std::nullopt;
    RunFiles result;
    result.run = std::move(*run);
    std::optional<QSqlDatabase> database = connection();
    if (!database)
        return std::nullopt;
    QSqlQuery query(*database);
    query.setForwardOnly(true);
    const auto damaged = [&] {
        fail(tr("the journal of run %1 is damaged").arg(id));
        return std::nullopt;
    };

    // The LEFT JOIN keeps a batch without outcomes, whose o.files is then NULL: `done` is false,
    // and the journal does not know what became of its files.
    query.prepare(QStringLiteral("SELECT i.first, i.written, i.files, o.files FROM sort_intents i"
                                 " LEFT JOIN sort_outcomes o ON o.run = i.run AND o.first = i.first"
                                 " WHERE i.run = ? ORDER BY i.first"));
    query.addBindValue(id);
    if (!query.exec()) {
        fail(query.lastError().text());
        return std::nullopt;
    }
    while (query.next()) {
        RunFiles::Batch batch;
        batch.first = query.value(0).toLongLong();
        batch.writtenNs = query.value(1).toLongLong();
        // Batches must follow each other without gap or overlap, as a file's place in the list is
        // its number in the run: after one that filled 0 to 199, the next has to begin at 200.
        if (batch.first != static_cast<qint64>(result.files.size()) ||
            !JournalCodec::decodeIntents(query.value(2).toByteArray(), result.files))
            return damaged();
        batch.end = static_cast<qint64>(result.files.size());
        batch.done = !query.value(3).isNull();
        const std::span<JournalFile> files(result.files.begin() + batch.first, result.files.end());
        if (batch.done && !JournalCodec::decodeOutcomes(query.value(3).toByteArray(), files))
            return damaged();
        result.sortBatches.push_back(batch);
    }

    // Read in the order they were written, not by `first`: which files a later batch speaks for
    // depends on the outcomes read before it.
    query.prepare(
        QStringLiteral("SELECT i.first, i.end, i.written, o.files, i.id FROM undo_intents i"
                       " LEFT JOIN undo_outcomes o ON o.intent = i.id WHERE i.run = ? ORDER BY i.id"));
    query.addBindValue(id);
    if (!query.exec()) {
        fail(query.lastError().text());
        return std::nullopt;
    }
    while (query.next()) {
        RunFiles::Batch batch;
        batch.first = query.value(0).toLongLong();
        batch.end = query.value(1).toLongLong();
        batch.writtenNs = query.value(2).toLongLong();
        batch.done = !query.value(3).isNull();
        batch.id = query.value(4).toLongLong();
        if (batch.first < 0 || batch.end < batch.first ||
            batch.end > static_cast<qint64>(result.files.size()))
            return damaged();
        if (batch.done) {
            // The outcomes belong to the undoable files of the range that have none yet. If a
            // first batch over files 0 to 4 settled 0, 1 and 3, a second over the same range
            // speaks for 2 and 4; without this test its outcomes would land on the wrong files.
            std::vector<JournalFile *> taken;
            for (qint64 i = batch.first; i < batch.end; ++i) {
                JournalFile &file = result.files[static_cast<std::size_t>(i)];
                if (file.isUndoable() && file.undo == JournalFile::UndoOutcome::none)
                    taken.push_back(&file);
            }
            if (!JournalCodec::decodeUndoOutcomes(query.value(3).toByteArray(), taken))
                return damaged();
        }
        result.undoBatches.push_back(batch);
    }

    query.prepare(
        QStringLiteral("SELECT path, mode, owner, grp, accessed, modified, state FROM removed_folders"
                       " WHERE run = ? ORDER BY path"));
    query.addBindValue(id);
    if (!query.exec()) {
        fail(query.lastError().text());
        return std::nullopt;
    }
    while (query.next()) {
        JournalFolder folder;
        folder.path = query.value(0).toByteArray();
        folder.attributes = {query.value(1).toUInt(), query.value(2).toUInt(), query.value(3).toUInt(),
                             query.value(4).toLongLong(), query.value(5).toLongLong()};
        // Checked before the cast, so that the enum gets no number beyond its values; a state
        // added after `restored` needs this limit raised.
        const int state = query.value(6).toInt();
        if (folder.path.isEmpty() || state < 0 || state > static_cast<int>(JournalFolder::State::restored))
            return damaged();
        folder.state = static_cast<JournalFolder::State>(state);
        result.folders.push_back(std::move(folder));
    }
    return result;
}

std::optional<QList<JournalRun>> Journal::unfinishedRuns()
{
    std::optional<QSqlDatabase> database = connection();
    if (!database)
        return std::nullopt;
    QSqlQuery query(*database);
    // Oldest first, and without categories. A row may also belong to a program that is at work
    // now, which this query does not tell apart; `owner` comes with each run for that.
    query.prepare(QStringLiteral("SELECT %1 FROM runs WHERE state = ? OR undo_state = ? ORDER BY id")
                      .arg(QLatin1String(runColumns)));
    query.addBindValue(static_cast<int>(JournalRun::State::running));
    query.addBindValue(static_cast<int>(JournalRun::UndoState::running));
    if (!query.exec()) {
        fail(query.lastError().text());
        return std::nullopt;
    }
    QList<JournalRun> runs;
    while (query.next())
        runs.append(readRun(query));
    return runs;
}

std::optional<QList<qint64>> Journal::undoneRuns(const QString &folder)
{
    std::optional<QSqlDatabase> database = connection();
    if (!database)
        return std::nullopt;
    QSqlQuery query(*database);
    query.setForwardOnly(true);
    // One restored file is enough, so runs undone in part are found too. folderValue binds the
    // folder in the form beginRun stored, so a path that is not UTF-8 also matches.
    query.prepare(QStringLiteral("SELECT id FROM runs WHERE folder = ? AND restored > 0 ORDER BY id"));
    query.addBindValue(folderValue(folder));
    if (!query.exec()) {
        fail(query.lastError().text());
        return std::nullopt;
    }
    QList<qint64> runs;
    while (query.next())
        runs.append(query.value(0).toLongLong());
    return runs;
}
