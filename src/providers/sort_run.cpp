#include "sort_run.h"

#include "providers/run_result_text.h"
#include "services/files/file_name_codec.h"
#include "services/files/posix_path.h"
#include "services/journal/restored_files.h"
#include "services/journal/sort_run_journal.h"
#include "services/next_turn.h"
#include "services/rules/rule_set.h"
#include "services/sorting/emptied_folder_removal.h"
#include "services/sorting/system_folders.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>
#include <algorithm>
#include <chrono>
#include <deque>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

SortRun::SortRun(SortingProvider &provider, RunOrigin origin, SortingProvider::OtherRuns otherRuns)
    : m_provider(provider)
    , m_self(&provider)
    , m_origin(origin)
    , m_otherRuns(otherRuns)
    , m_generation(provider.m_planGeneration)
    , m_automatic(origin == RunOrigin::windowAutomatic || origin == RunOrigin::unattended)
{}

namespace {

// The moved files a click can show selected in the file manager: enough to see what went where.
constexpr qsizetype shownMovedFiles = 200;

} // namespace

QCoro::Task<> SortRun::run()
{
    SortingProvider &p = m_provider;
    // One run at a time: a second one would walk the same plan, and one during an undo would sort
    // the files the undo brings back before the user saw them.
    if (!p.m_selectedFolder || p.m_previewFiles.isEmpty() || p.m_isSorting || p.m_isUndoing)
        co_return;
    p.m_isSorting = true;
    p.m_statusMessage = SortingProvider::tr("Sorting files...");
    p.announce();

    if (p.m_isDryRun || p.m_previewOnly) {
        QCoro::Task<> previewing = dryRun();
        co_await previewing;
        co_return;
    }
    // The run moves the entries the plan holds now, whatever a later scan does to the plan.
    m_plan = p.m_previewFiles;
    m_rules = p.m_ruleSet;
    m_folder = *p.m_selectedFolder;
    if (const std::optional<QString> refusal = SystemFolders::refusal(m_folder);
        refusal && !p.m_allowSystemFolder) {
        refuse(*refusal);
        co_return;
    }
    QCoro::Task<bool> locking = takeLock();
    if (!co_await locking || !m_self)
        co_return;
    if (m_automatic) {
        QCoro::Task<bool> leaving = leaveRestored();
        if (!co_await leaving || !m_self)
            co_return;
    }
    QCoro::Task<> moving = moveFiles();
    co_await moving;
}

QCoro::Task<> SortRun::dryRun()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(500));
    if (!m_self)
        co_return;
    SortingProvider &p = m_provider;
    const qsizetype partial =
        std::count_if(p.m_previewFiles.cbegin(), p.m_previewFiles.cend(),
                      [](const FileMoveOperation &entry) { return entry.isPartialDownload(); });
    // Once a newer plan has begun, the status line is the newer plan's.
    const qsizetype identical =
        std::count_if(p.m_previewFiles.cbegin(), p.m_previewFiles.cend(), [](const FileMoveOperation &entry) {
            return !entry.isPartialDownload() && !entry.identicalTo().isEmpty();
        });
    if (m_generation == p.m_planGeneration && identical > 0) {
        p.m_statusMessage = dryRunWithIdentical(partial, identical);
    } else if (m_generation == p.m_planGeneration) {
        p.m_statusMessage = SortingProvider::tr("Dry run completed - Preview %1 files to be sorted")
                                .arg(p.m_previewFiles.size() - partial);
        if (partial > 0)
            p.m_statusMessage =
                SortingProvider::tr(
                    "Dry run completed - Preview %1 files to be sorted, %2 in use left in place")
                    .arg(p.m_previewFiles.size() - partial)
                    .arg(partial);
    }
    end();
}

void SortRun::end()
{
    m_provider.m_isSorting = false;
    m_provider.announce();
}

QCoro::Task<bool> SortRun::takeLock()
{
    SortingProvider &p = m_provider;
    // Taken here rather than on the worker, so that the first batch is queued before anything asked
    // for after this call, as without a lock. The folder has just been scanned: looking it up is
    // answered from the system's cache.
    p.m_otherRunSorting = false;
    m_lock = FolderRunLock::tryTake(m_folder, p.m_lockFolder);
    if (!m_lock.busy)
        co_return !m_lock.problem || refuse(*m_lock.problem);
    p.m_otherRunSorting = true;
    p.m_statusMessage = SortingProvider::tr("Another Tidora run is sorting this folder");
    if (m_otherRuns == SortingProvider::OtherRuns::giveUp) {
        end();
        co_return false;
    }
    p.announce();
    QCoro::Task<FolderRunLock::Attempt> waiting = p.lockWhenFree(m_folder);
    m_lock = co_await waiting;
    if (!m_self)
        co_return false;
    p.m_otherRunSorting = false;
    // A folder chosen or scanned meanwhile is the user's newer wish, and this run gives way.
    if (m_generation != p.m_planGeneration) {
        end();
        co_return false;
    }
    // The other run has moved files of this plan: the folder is planned anew.
    QCoro::Task<> scanning = p.scanFolder();
    co_await scanning;
    if (!m_self)
        co_return false;
    if (p.m_previewFiles.isEmpty() || p.m_scanProblem) {
        end();
        co_return false;
    }
    m_generation = p.m_planGeneration;
    m_plan = p.m_previewFiles;
    m_rules = p.m_ruleSet;
    co_return !m_lock.problem || refuse(*m_lock.problem);
}

bool SortRun::refuse(const QString &reason)
{
    SortingProvider &p = m_provider;
    p.m_runSummary = {};
    p.m_runSummary.stopError = reason;
    if (m_generation == p.m_planGeneration) {
        p.m_statusMessage = SortingProvider::tr("Error sorting files: %1").arg(reason);
        p.m_sortCompleted = false;
    }
    end();
    return false;
}

QCoro::Task<bool> SortRun::leaveRestored()
{
    SortingProvider &p = m_provider;
    QFuture<RestoredFiles> reading =
        QtConcurrent::run(&p.worker(), [journal = p.m_journal, folder = m_folder] {
            return RestoredFiles::read(*journal, folder);
        });
    const RestoredFiles restored = co_await reading;
    if (!m_self)
        co_return false;
    const qsizetype kept =
        m_plan.removeIf([&restored](const FileMoveOperation &entry) { return restored.contains(entry); });
    if (!m_plan.isEmpty())
        co_return true;
    if (m_generation == p.m_planGeneration)
        p.m_statusMessage =
            SortingProvider::tr("Nothing to sort: %1 files put back by an undo stay in place").arg(kept);
    end();
    co_return false;
}

QFuture<SortJob::Batch> SortRun::launch(qsizetype begin)
{
    const qsizetype end = std::min(begin + batchSize, m_job->size());
    // Each batch's files are journaled before their moves and their outcomes after them. A batch
    // that starts after a stop was asked for journals nothing: none of its files is reached.
    auto batch = [job = m_job, journal = m_journal, emptied = m_emptied, begin, end] {
        if (job->stopRequested())
            return SortJob::Batch{};
        journal->beforeBatch(begin, end);
        if (emptied)
            emptied->beforeBatch(begin, end);
        SortJob::Batch done = job->runBatch(begin, end);
        journal->afterBatch(begin, done);
        if (emptied)
            emptied->afterBatch(begin, done);
        return done;
    };
    return QtConcurrent::task(std::move(batch))
        .onThreadPool(m_provider.worker())
        .withPriority(begin == 0 ? 0 : advanceBatchPriority)
        .spawn();
}

QCoro::Task<> SortRun::moveFiles()
{
    SortingProvider &p = m_provider;
    m_job = std::make_shared<SortJob>(p.m_fileSystem, std::move(m_plan),
                                      SortJob::Options{.automatic = m_automatic,
                                                       .clock = p.m_clock,
                                                       .rules = m_rules,
                                                       .identical = p.m_identicalAction,
                                                       .trash = p.m_trash});
    m_journal = std::make_shared<SortRunJournal>(p.m_journal, p.m_fileSystem, m_job, m_origin, p.m_clock);
    if (p.m_subfolderOptions.removeEmptied) {
        QStringList categories;
        for (const FileCategoryConfig *category : m_rules->categories())
            categories.append(category->folderName);
        m_emptied = std::make_shared<EmptiedFolderRemoval>(p.m_journal, p.m_fileSystem, m_job, categories);
    }
    const qsizetype total = m_job->size();
    p.m_runningJob = m_job;
    p.m_categoryStats.clear();
    p.m_runSummary = {};
    p.m_runSummary.total = total;
    p.m_runSummary.automatic = m_automatic;

    // The next batches run on the worker while this thread reports the one before them. Every batch
    // launched is waited for, so that the counts include a file that a stop let finish; a batch
    // queued behind one that stopped the run does nothing.
    std::deque<QFuture<SortJob::Batch>> pending;
    qsizetype launched = 0;
    for (; pending.size() < batchesQueued && launched < total; launched += batchSize)
        pending.push_back(launch(launched));
    for (qsizetype begin = 0; !pending.empty(); begin += batchSize) {
        QFuture<SortJob::Batch> next = std::move(pending.front());
        pending.pop_front();
        QCoro::Task<SortJob::Batch> handled = resultOnNextTurn(std::move(next));
        const SortJob::Batch batch = co_await handled;
        if (!m_self)
            co_return;
        if (batch.stopError)
            p.m_runSummary.stopError = batch.stopError;
        if (launched < total && !p.m_runSummary.stopError && !m_job->stopRequested()) {
            pending.push_back(launch(launched));
            launched += batchSize;
        }
        count(batch, begin);
        if (begin == 0)
            p.m_lastRunId = m_journal->runId();
    }
    QCoro::Task<> removing = removeEmptiedFolders();
    co_await removing;
    if (!m_self)
        co_return;
    finish();
}

QCoro::Task<> SortRun::removeEmptiedFolders()
{
    SortingProvider &p = m_provider;
    // Only a run that went to its end, and whose every removal can be journaled and so undone.
    const std::optional<qint64> run = m_journal->runId();
    if (!m_emptied || !run || p.m_runSummary.stopError || m_job->stopRequested() || m_journal->problem())
        co_return;
    QFuture<qint64> removing =
        QtConcurrent::run(&p.worker(), [emptied = m_emptied, id = *run] { return emptied->run(id); });
    const qint64 removed = co_await removing;
    if (!m_self)
        co_return;
    p.m_runSummary.removedFolders = static_cast<int>(removed);
}

void SortRun::count(const SortJob::Batch &batch, qsizetype begin)
{
    SortingProvider &p = m_provider;
    SortRunSummary &summary = p.m_runSummary;
    // Once a newer plan has begun, the status line is the newer plan's. The total is filled in
    // once; only the position changes from file to file.
    const bool planIsCurrent = m_generation == p.m_planGeneration;
    const QString progressText = SortingProvider::tr("Sorting... %1/%2 files")
                                     .arg(QStringLiteral("%1"), QString::number(summary.total));
    for (std::size_t k = 0; k < batch.results.size(); ++k) {
        const qsizetype position = begin + static_cast<qsizetype>(k);
        const SortJob::FileResult &result = batch.results[k];
        summary.done = position + 1;
        switch (result.outcome) {
        case SortJob::Outcome::sourceMissing:
            ++summary.failed;
            summary.failures.append({m_job->entry(position).fileName(), result.reason,
                                     m_job->entry(position).destinationPath(), result.error});
            continue;
        case SortJob::Outcome::moved:
            ++summary.moved;
            if (summary.movedFiles.size() < shownMovedFiles)
                summary.movedFiles.append(
                    PosixPath::join(m_folder, FileNameCodec::decode(result.destination)));
            if (planIsCurrent)
                p.countMoved(m_job->entry(position).category());
            break;
        case SortJob::Outcome::failed:
            ++summary.failed;
            summary.failures.append({m_job->entry(position).fileName(), result.reason,
                                     m_job->entry(position).destinationPath(), result.error});
            break;
        case SortJob::Outcome::inUse:
            ++summary.inUse;
            summary.inUseFiles.append(m_job->entry(position).fileName());
            break;
        case SortJob::Outcome::identical:
        case SortJob::Outcome::trashed:
            ++(result.outcome == SortJob::Outcome::identical ? summary.identical : summary.trashed);
            summary.identicalFiles.append(
                {m_job->entry(position).fileName(), result.reason,
                 PosixPath::join(m_folder, FileNameCodec::decode(result.identicalTo)), 0});
            break;
        }
        if (planIsCurrent) {
            p.m_statusMessage = progressText.arg(position + 1);
            p.announce();
        }
    }
}

void SortRun::finish()
{
    SortingProvider &p = m_provider;
    const std::optional<QString> &stopError = p.m_runSummary.stopError;
    const bool stopped = m_job->stopRequested() && !stopError;
    p.m_runSummary.stopped = stopped;
    const std::optional<QString> journalStop =
        stopped ? std::optional(SortingProvider::tr("Stopped by the user")) : stopError;
    // Nobody waits for the run's end to be journaled: whatever comes next on the worker comes after it.
    p.worker().start([journal = m_journal, journalStop] { journal->finish(journalStop); });
    p.m_journalProblem.reset();
    if (const std::optional<QString> problem = m_journal->problem())
        p.m_journalProblem = SortingProvider::tr("Undo is unavailable: %1").arg(*problem);
    p.m_runningJob.reset();

    QString text = summary(stopped);
    if (const int removed = p.m_runSummary.removedFolders; removed > 0)
        text = SortingProvider::tr("%1 Removed %n emptied subfolders.", nullptr, removed).arg(text);
    if (m_generation == p.m_planGeneration) {
        p.m_statusMessage = text;
        if (stopError) {
            p.m_sortCompleted = false;
        } else {
            p.m_previewFiles.clear();
            p.m_sortCompleted = true;
        }
    } else {
        // The status line and the results belong to the newer plan; the run's own summary names
        // the folder it sorted.
        const QString name = QFileInfo(m_folder).fileName();
        p.m_earlierRunSummary = SortingProvider::tr("In %1: %2").arg(name.isEmpty() ? m_folder : name, text);
    }
    p.m_isSorting = false;
    p.announce();
    emit p.journalChanged();
}

QString SortRun::summary(bool stopped) const
{
    const SortRunSummary &run = m_provider.m_runSummary;
    if (run.stopError)
        return SortingProvider::tr("Error sorting files: %1").arg(*run.stopError);
    return RunResultText::ofSort({run.moved, run.failed, run.inUse, run.identical, run.trashed, stopped});
}

QString SortRun::dryRunWithIdentical(qsizetype partial, qsizetype identical) const
{
    const SortingProvider &p = m_provider;
    QStringList parts{SortingProvider::tr("Dry run completed - Preview %1 files to be sorted")
                          .arg(p.m_previewFiles.size() - partial - identical)};
    if (partial > 0)
        parts.append(SortingProvider::tr("%n in use left in place", nullptr, static_cast<int>(partial)));
    // A rule of the user's may choose otherwise than the options for the files it sorts.
    const auto trashed = static_cast<int>(std::count_if(
        p.m_previewFiles.cbegin(), p.m_previewFiles.cend(), [&p](const FileMoveOperation &entry) {
            return !entry.isPartialDownload() && !entry.identicalTo().isEmpty() &&
                   entry.identicalAction(p.m_identicalAction) == IdenticalAction::trash;
        }));
    if (identical > trashed)
        parts.append(SortingProvider::tr("%n identical left in place", nullptr,
                                         static_cast<int>(identical) - trashed));
    if (trashed > 0)
        parts.append(SortingProvider::tr("%n identical moved to the Trash", nullptr, trashed));
    return parts.join(QStringLiteral(", "));
}
