#include "undo_run.h"

#include "providers/run_result_text.h"
#include "providers/sort_run.h"
#include "services/journal/journal.h"
#include "services/next_turn.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>
#include <deque>
#include <qcoro/qcorofuture.h>

UndoRun::UndoRun(SortingProvider &provider, qint64 run, bool atStart)
    : m_provider(provider)
    , m_self(&provider)
    , m_run(run)
    , m_atStart(atStart)
{}

QCoro::Task<> UndoRun::run()
{
    SortingProvider &p = m_provider;
    if ((p.m_isScanning && !m_atStart) || p.m_isSorting || p.m_isUndoing)
        co_return;
    p.m_isUndoing = true;
    p.m_statusMessage = SortingProvider::tr("Restoring files...");
    p.announce();

    QCoro::Task<> locking = takeLock();
    co_await locking;
    if (!m_self)
        co_return;
    if (m_lock.problem) {
        p.m_statusMessage = SortingProvider::tr("Error restoring files: %1").arg(*m_lock.problem);
        p.m_isUndoing = false;
        p.announce();
        co_return;
    }
    QCoro::Task<Step> restoring =
        restore(std::make_shared<UndoJob>(p.m_journal, p.m_fileSystem, m_run, p.m_clock));
    const Step last = co_await restoring;
    if (!m_self)
        co_return;
    m_lock = {};
    QCoro::Task<> concluding = conclude(outcome(last));
    co_await concluding;
}

QCoro::Task<> UndoRun::takeLock()
{
    SortingProvider &p = m_provider;
    // A sort of the folder in another program would sort the files back as they come: the undo
    // waits for it to end, as a sort does. Without the run's folder the undo's start says why.
    QFuture<std::optional<QString>> reading =
        QtConcurrent::run(&p.worker(), [journal = p.m_journal, run = m_run] {
            const std::optional<JournalRun> found = journal->run(run);
            return found ? std::optional<QString>(found->folder) : std::nullopt;
        });
    QCoro::Task<std::optional<QString>> read = resultOnNextTurn(std::move(reading));
    const std::optional<QString> folderOfRun = co_await read;
    if (!m_self)
        co_return;
    if (folderOfRun)
        m_lock = FolderRunLock::tryTake(*folderOfRun, p.m_lockFolder);
    if (!m_lock.busy)
        co_return;
    p.m_statusMessage = SortingProvider::tr("Another Tidora run is sorting this folder");
    p.announce();
    QCoro::Task<FolderRunLock::Attempt> waiting = p.lockWhenFree(*folderOfRun);
    m_lock = co_await waiting;
    if (!m_self)
        co_return;
    p.m_statusMessage = SortingProvider::tr("Restoring files...");
    p.announce();
}

QFuture<UndoRun::Step> UndoRun::launch(const std::shared_ptr<UndoJob> &job, bool first)
{
    auto step = [weak = std::weak_ptr<UndoJob>(job), first] {
        Step done;
        const std::shared_ptr<UndoJob> job = weak.lock();
        done.atEnd = !job;
        if (!job)
            return done;
        done.error = first ? job->start() : job->runBatch(SortRun::batchSize);
        done.progress = job->progress();
        done.atEnd = done.error.has_value() || job->atEnd();
        return done;
    };
    return QtConcurrent::task(std::move(step))
        .onThreadPool(m_provider.worker())
        .withPriority(first ? 0 : SortRun::advanceBatchPriority)
        .spawn();
}

QCoro::Task<UndoRun::Step> UndoRun::restore(std::shared_ptr<UndoJob> job)
{
    SortingProvider &p = m_provider;
    // The job is held by this coroutine only, and let go on the worker: the run's files are a
    // hundred thousand small blocks, too many to free on this thread between two frames.
    // As in a sort run, the next batch is queued while this thread reports the one before it; a
    // batch queued after the last one, or after one that stopped, does nothing.
    std::deque<QFuture<Step>> pending;
    pending.push_back(launch(job, true));
    pending.push_back(launch(job, false));
    Step step;
    const QString progressText =
        SortingProvider::tr("Restoring... %1/%2 files").arg(QStringLiteral("%1"), QStringLiteral("%2"));
    for (;;) {
        QFuture<Step> next = std::move(pending.front());
        pending.pop_front();
        QCoro::Task<Step> handled = resultOnNextTurn(std::move(next));
        step = co_await handled;
        if (!m_self)
            co_return step;
        if (step.atEnd)
            break;
        pending.push_back(launch(job, false));
        p.m_statusMessage = progressText.arg(step.progress.done).arg(step.progress.total);
        p.announce();
    }
    for (QFuture<Step> &left : pending) {
        QCoro::Task<Step> drained = resultOnNextTurn(std::move(left));
        co_await drained;
        if (!m_self)
            co_return step;
    }
    m_runFolder = job->run().folder;
    QFuture<std::optional<QString>> finishing =
        QtConcurrent::run(&p.worker(), [job = std::move(job)] { return job->finish(); });
    QCoro::Task<std::optional<QString>> finished = resultOnNextTurn(std::move(finishing));
    std::optional<QString> error = co_await finished;
    if (!step.error)
        step.error = error;
    co_return step;
}

QString UndoRun::outcome(const Step &last) const
{
    const qint64 restored = last.progress.restored;
    const qint64 notRestored = last.progress.notRestored;
    if (last.error)
        return SortingProvider::tr("Error restoring files: %1").arg(*last.error);
    return RunResultText::ofUndo(restored, notRestored);
}

QCoro::Task<> UndoRun::conclude(QString outcome)
{
    SortingProvider &p = m_provider;
    p.m_statusMessage = outcome;
    p.m_isUndoing = false;
    // The results of the run are gone from the folder: the card no longer offers them.
    if (p.m_lastRunId == m_run) {
        p.m_sortCompleted = false;
        p.m_categoryStats.clear();
    }
    // The files are back: the plan shows them again, and the status still tells the undo's outcome.
    // The rescan is under way before anyone hears that the undo has ended, so that nobody takes a
    // plan made before or during the undo for the folder's.
    const bool rescan = p.m_selectedFolder && !p.m_isSorting && *p.m_selectedFolder == m_runFolder;
    if (!rescan) {
        p.announce();
        emit p.journalChanged();
        co_return;
    }
    QCoro::Task<> rescanning = p.scanFolder();
    emit p.journalChanged();
    co_await rescanning;
    if (!m_self || p.m_isScanning || p.m_isSorting || p.m_isUndoing)
        co_return;
    p.m_statusMessage = outcome;
    p.announce();
}
