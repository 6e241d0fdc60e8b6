#pragma once

#include "models/run_origin.h"
#include "services/files/file_system.h"
#include "services/journal/journal.h"
#include "services/sorting/sort_job.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <array>
#include <atomic>
#include <memory>
#include <optional>

class Clock;
class JournalLock;

// Journals one real sort run, on the worker thread that carries it out: the run before its first
// batch, the files of a span of batches before their moves and their outcomes after them, the end
// of the run after its last batch. A journal that cannot be written is left alone for the rest of
// the run, which goes on without it; problem() then says why.
class SortRunJournal
{
public:
    SortRunJournal(std::shared_ptr<Journal> journal, std::shared_ptr<FileSystem> fileSystem,
                   std::shared_ptr<const SortJob> job, RunOrigin origin, std::shared_ptr<Clock> clock);
    ~SortRunJournal();
    SortRunJournal(const SortRunJournal &) = delete;
    SortRunJournal &operator=(const SortRunJournal &) = delete;

    // On the worker thread, in the run's order.
    void beforeBatch(qsizetype begin, qsizetype end);
    void afterBatch(qsizetype begin, const SortJob::Batch &batch);
    void finish(const std::optional<QString> &stopError);

    // On any thread, once the worker has handed over a batch that came after the call that set it.
    std::optional<qint64> runId() const;
    // Why the run is not journaled, or not to its end, for the user.
    std::optional<QString> problem() const;

private:
    bool start();
    void drop(const QString &error);
    void writeSpan();
    // The category folder's device once it is there; 0 before.
    quint64 folderDevice(FileCategory category);
    // Journals the folder and rule of a file a rule of the user's placed.
    void placedByRule(const FileMoveOperation &entry, JournalFile &file);

    std::shared_ptr<Journal> m_journal;
    std::shared_ptr<FileSystem> m_fileSystem;
    std::shared_ptr<const SortJob> m_job;
    RunOrigin m_origin;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<JournalLock> m_lock;
    OpenFolder m_folder;
    bool m_opened = false;
    bool m_started = false;
    bool m_dropped = false;
    bool m_stopped = false;
    // Which category folders were there before the run, and on which device.
    std::array<bool, 7> m_folderKnown{};
    QSet<QByteArray> m_rulesFolders; // the rules' folders journaled so far
    std::array<quint64, 7> m_folderDevices{};
    // The span of files under way: journaled before their moves, their outcomes written once the
    // last of its batches is done.
    std::vector<JournalFile> m_files;
    qsizetype m_spanBegin = 0;
    qsizetype m_spanEnd = 0; // 0 while no span is under way
    qsizetype m_batchEnd = 0;
    Journal::CategoryCounts m_counts{};
    std::atomic<qint64> m_runId{0};
    mutable QMutex m_mutex;
    std::optional<QString> m_problem;
};
