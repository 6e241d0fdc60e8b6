#pragma once

#include "models/file_move_operation.h"
#include "models/run_origin.h"
#include "providers/sorting_provider.h"
#include "services/sorting/folder_run_lock.h"
#include "services/sorting/sort_job.h"

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class EmptiedFolderRemoval;
class RuleSet;
class SortRunJournal;

// One sort run of a provider's plan, from its start to its summary: the folder's lock and the wait
// for another run, the files an undo put back, the batches on the worker, the counts and the status
// texts. It writes the provider's fields as the run goes; the provider only starts it.
class SortRun
{
public:
    // Large enough that the hop to the worker thread costs little per file, small enough that the
    // progress text keeps moving and the user-interface thread never replays a long stretch at once.
    static constexpr qsizetype batchSize = 256;
    // Batches waiting on the worker: with the next ones already queued, the worker never idles while
    // this thread, perhaps kept off the processor by other programs, wakes up to ask for more.
    static constexpr int batchesQueued = 3;
    // Batches queued in advance wait behind any other work on the worker's queue (priority 0), so
    // that a folder chosen during a run is listed after the batch under way, as if none had been
    // queued in advance. The batch a run starts with is under way from the start.
    static constexpr int advanceBatchPriority = -1;

    SortRun(SortingProvider &provider, RunOrigin origin, SortingProvider::OtherRuns otherRuns);

    // Its first steps take effect before it returns; the run must outlive the task.
    QCoro::Task<> run();

private:
    QCoro::Task<> dryRun();
    // False when the run ends here: it gave up, gave way to a newer plan, or its new plan is empty.
    QCoro::Task<bool> takeLock();
    // Leaves the files an undo put back where they are; false when nothing else is left to sort.
    QCoro::Task<bool> leaveRestored();
    QCoro::Task<> moveFiles();
    // After the last batch of a run that asked for it: the subfolders it emptied go.
    QCoro::Task<> removeEmptiedFolders();
    QFuture<SortJob::Batch> launch(qsizetype begin);
    void count(const SortJob::Batch &batch, qsizetype begin);
    void finish();
    QString summary(bool stopped) const;
    QString dryRunWithIdentical(qsizetype partial, qsizetype identical) const;
    // Ends the run before anything was moved.
    void end();
    // Ends the run before anything was moved, as stopped by an error (without the folder's lock,
    // another run could sort the same files at once); false.
    bool refuse(const QString &reason);

    SortingProvider &m_provider;
    QPointer<SortingProvider> m_self; // the provider is gone once this is null, and the run ends
    RunOrigin m_origin;
    SortingProvider::OtherRuns m_otherRuns;
    quint64 m_generation;
    bool m_automatic;
    QString m_folder;
    QList<FileMoveOperation> m_plan;
    std::shared_ptr<const RuleSet> m_rules; // whose categories the plan refers to
    FolderRunLock::Attempt m_lock;
    std::shared_ptr<SortJob> m_job;
    std::shared_ptr<SortRunJournal> m_journal;
    std::shared_ptr<EmptiedFolderRemoval> m_emptied; // null unless the run removes emptied subfolders
};
