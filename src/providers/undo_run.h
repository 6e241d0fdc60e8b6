#pragma once

#include "providers/sorting_provider.h"
#include "services/journal/undo_job.h"
#include "services/sorting/folder_run_lock.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// One undo of a journaled run, from its start to its outcome: the wait for a sort of the run's
// folder in another program, the batches on the worker, the status texts and the plan made anew. It
// writes the provider's fields as it goes; the provider only starts it.
class UndoRun
{
public:
    // An undo cut short is finished at start, before anything else moves files: unlike one the
    // user asks for, it goes on while a scan does.
    UndoRun(SortingProvider &provider, qint64 run, bool atStart);

    // Its first steps take effect before it returns; the undo must outlive the task.
    QCoro::Task<> run();

private:
    struct Step
    {
        std::optional<QString> error;
        UndoJob::Progress progress;
        bool atEnd = false;
    };

    // Takes the lock of the run's folder, waiting for another program's sort of it.
    QCoro::Task<> takeLock();
    QFuture<Step> launch(const std::shared_ptr<UndoJob> &job, bool first);
    // The last step, with the error that ended the undo if any.
    QCoro::Task<Step> restore(std::shared_ptr<UndoJob> job);
    QString outcome(const Step &last) const;
    // Tells the outcome once the plan of the run's folder, if it is the chosen one, is made anew.
    QCoro::Task<> conclude(QString outcome);

    SortingProvider &m_provider;
    QPointer<SortingProvider> m_self; // the provider is gone once this is null, and the undo ends
    qint64 m_run;
    bool m_atStart;
    FolderRunLock::Attempt m_lock;
    QString m_runFolder; // known once the job has started
};
