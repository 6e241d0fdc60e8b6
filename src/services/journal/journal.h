#pragma once

#include "services/journal/journal_file.h"
#include "services/journal/journal_folder.h"
#include "services/journal/journal_run.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class QSqlDatabase;
class QSqlQuery;

// What the journal keeps: the newest `runs` runs, none older than `days` days, and every run that
// is unfinished. Declared outside the journal so that its defaults are complete where the
// constructor's default argument needs them.
struct JournalBounds
{
    int runs = 1000;
    int days = 90;
};

// The SQLite database that records every real sort run and every undo: the run, and each batch of
// files twice, once before its moves (the intent) and once after (the outcomes), each in a
// transaction of its own, so that after a crash the files of an unfinished batch are the only
// ones whose place is not known.
//
// Calls block, so they are made on a worker thread. Qt's database connections belong to the
// thread that opened them, so each thread gets one of its own. A call that fails returns false or
// nothing, and lastError() says why; the journal is then left alone by the run that met it.
class Journal
{
    Q_DECLARE_TR_FUNCTIONS(Journal)

public:
    using Bounds = JournalBounds;

    using CategoryCounts = std::array<JournalRun::CategoryCount, 7>;

    // What the journal holds of one run, with the batches as they were written.
    struct RunFiles
    {
        struct Batch
        {
            qint64 id = 0;        // of an undo batch: its number
            qint64 first = 0;     // index of its first file in the run
            qint64 end = 0;       // one past its last file
            qint64 writtenNs = 0; // when its intent was written, real time
            bool done = false;    // its outcomes are written
        };
        JournalRun run;
        std::vector<JournalFile> files;
        std::vector<Batch> sortBatches;
        std::vector<Batch> undoBatches;     // ranges of files of the run
        std::vector<JournalFolder> folders; // the subfolders it emptied and meant to remove
    };

    explicit Journal(QString path, Bounds bounds = {});
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    const QString &path() const { return m_path; }
    QString lastError() const;

    // Opens the calling thread's connection, creating the database when there is none.
    bool open();
    // Closes the calling thread's connection, which would otherwise stay open until the journal goes.
    void close();

    std::optional<qint64> beginRun(const QString &folder, RunOrigin origin, qint64 total,
                                   const QDateTime &started, const QString &owner);
    bool writeIntents(qint64 run, qint64 first, const QByteArray &intents, quint8 createdFolders,
                      qint64 writtenNs);
    bool writeOutcomes(qint64 run, qint64 first, const QByteArray &outcomes, const CategoryCounts &counts);
    // Also keeps the journal to its bounds.
    bool endRun(qint64 run, JournalRun::State state, const QDateTime &ended, const QString &stopError,
                bool complete);

    // Journals the subfolders, or their new states, in one transaction.
    bool writeFolders(qint64 run, const std::vector<JournalFolder> &folders);

    bool beginUndo(qint64 run, const QDateTime &started, const QString &owner);
    // The files of the run from `first` to before `end` that the run moved and no undo has taken
    // back yet; gives the batch's number.
    std::optional<qint64> writeUndoIntent(qint64 run, qint64 first, qint64 end, qint64 writtenNs);
    // One outcome for each of the batch's files; `none` for one the undo did not get to.
    bool writeUndoOutcomes(qint64 run, qint64 intent, const QByteArray &outcomes, qint64 restored,
                           qint64 notRestored);
    // A finished undo is final; one that stopped early leaves the run to be undone again.
    bool endUndo(qint64 run, const QDateTime &ended, bool finished = true);

    // The newest runs first, at most `limit`.
    std::optional<QList<JournalRun>> runs(int limit);
    std::optional<JournalRun> run(qint64 id);
    std::optional<RunFiles> runFiles(qint64 id);
    // Runs whose sort or undo is not finished, oldest first.
    std::optional<QList<JournalRun>> unfinishedRuns();
    // Runs of the folder that an undo put files back from, oldest first.
    std::optional<QList<qint64>> undoneRuns(const QString &folder);

private:
    std::optional<QSqlDatabase> connection();
    bool fail(const QString &error);
    bool prepareSchema(QSqlDatabase &database);
    bool prune(QSqlDatabase &database, const QDateTime &now);
    // Runs `work` in one transaction; false, with nothing written, when anything fails.
    bool transact(const std::function<bool(QSqlQuery &)> &work);

    QString m_path;
    Bounds m_bounds;
    QString m_connectionPrefix;
    mutable QMutex m_mutex;
    QStringList m_connections;
    QString m_lastError;
};
