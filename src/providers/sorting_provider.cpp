#include "sorting_provider.h"

#include "services/console.h"
#include "services/files/posix_file_system.h"
#include "services/journal/journal.h"
#include "services/journal/journal_location.h"
#include "services/journal/journal_recovery.h"
#include "services/journal/restored_files.h"
#include "services/journal/sort_run_journal.h"
#include "services/journal/undo_job.h"
#include "services/next_turn.h"
#include "services/notifications/notifier.h"
#include "services/scheduling/auto_sort_scheduler.h"
#include "services/scheduling/system_schedule.h"
#include "services/scheduling/unattended_schedule.h"
#include "services/settings/settings_preferences_store.h"
#include "services/sorting/folder_run_lock.h"
#include "services/sorting/folder_scan_job.h"
#include "services/sorting/sort_job.h"
#include "services/system_clock.h"

#include <QFileInfo>
#include <QPointer>
#include <QSysInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>
#include <algorithm>
#include <chrono>
#include <deque>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace {

// Large enough that the hop to the worker thread costs little per file, small enough that the
// progress text keeps moving and the user-interface thread never replays a long stretch at once.
constexpr qsizetype sortBatchSize = 256;
// Batches waiting on the worker: with the next ones already queued, the worker never idles while
// this thread, perhaps kept off the processor by other programs, wakes up to ask for more.
constexpr int sortBatchesQueued = 3;
// Batches queued in advance wait behind any other work on the worker's queue (priority 0), so that
// a folder chosen during a run is listed after the batch under way, as if none had been queued in
// advance. The batch a run starts with is under way from the start.
constexpr int advanceBatchPriority = -1;

// How often a run that waits for another run of its folder looks whether that one has ended.
constexpr std::chrono::milliseconds otherRunPoll(200);

// Nobody waits for the scheduler to read its settings, so its failure is told on the console here.
QCoro::Task<> reportFailure(QCoro::Task<> initializing)
{
    try {
        co_await initializing;
    } catch (const std::exception &error) {
        printConsoleLine(
            SortingProvider::tr("Auto-sort could not start: %1").arg(QString::fromUtf8(error.what())));
    }
}

} // namespace

SortingProvider::SortingProvider(Services services, QObject *parent)
    : QObject(parent)
    , m_statusMessage(tr("Ready"))
    , m_fileSystem(services.fileSystem ? std::move(services.fileSystem) : std::make_shared<PosixFileSystem>())
    , m_clock(services.clock ? std::move(services.clock) : std::make_shared<SystemClock>())
    , m_lockFolder(services.lockFolder.isEmpty() ? FolderRunLock::defaultLockFolder() : services.lockFolder)
    , m_journal(std::make_shared<Journal>(services.journalPath.isEmpty() ? JournalLocation::defaultPath()
                                                                         : services.journalPath))
{
    // The schedule and the notices serve the window's automatic sorting, which the command line
    // leaves out.
    m_systemSchedule = services.systemSchedule     ? std::move(services.systemSchedule)
                       : services.automaticSorting ? SystemSchedule::forThisSystem()
                                                   : nullptr;
    m_unattendedSchedule = std::make_unique<UnattendedSchedule>(m_systemSchedule);
    m_notifier = services.notifier           ? std::move(services.notifier)
                 : services.automaticSorting ? Notifier::forThisSystem()
                                             : nullptr;
    m_previewOnly = services.previewOnly;
    m_worker.setMaxThreadCount(1);
    // The worker thread lives as long as the provider: the journal's connection belongs to it.
    m_worker.setExpiryTimeout(-1);
    _initializePlatform();
    if (!services.deferRecovery)
        startRecovery();
    if (services.automaticSorting)
        _initializeScheduler(std::move(services.preferences));
}

SortingProvider::~SortingProvider()
{
    if (m_scanCancelled)
        m_scanCancelled->store(true);
    m_worker.start([journal = m_journal] { journal->close(); });
    m_worker.waitForDone();
}

void SortingProvider::_initializePlatform()
{
#if defined(Q_OS_MACOS)
    m_platformName = QStringLiteral("macOS");
#elif defined(Q_OS_LINUX)
    m_platformName = QStringLiteral("Linux");
#elif defined(Q_OS_WIN)
    m_platformName = QStringLiteral("Windows");
#else
    m_platformName = QSysInfo::kernelType();
#endif
    announce();
}

void SortingProvider::_initializeScheduler(std::shared_ptr<PreferencesStore> preferences)
{
    m_scheduler = std::make_unique<AutoSortScheduler>(
        *this, preferences ? std::move(preferences) : std::make_shared<SettingsPreferencesStore>(), m_clock);
    QCoro::Task<> initializing = m_scheduler->initialize();
    reportFailure(std::move(initializing));
}

void SortingProvider::setSelectedFolder(const QString &path)
{
    m_selectedFolder = path;
    m_statusMessage = tr("Folder selected");
    m_sortCompleted = false;
    m_categoryStats.clear();
    m_earlierRunSummary.reset();
    announce();
    scanFolder();
    m_unattendedSchedule->showFolder(path);
}

void SortingProvider::toggleDryRun(bool value)
{
    m_isDryRun = value;
    announce();
}

void SortingProvider::toggleSmartPresets(bool value)
{
    m_useSmartPresets = value;
    announce();
}

void SortingProvider::countMoved(const FileCategoryConfig &category)
{
    for (auto &entry : m_categoryStats) {
        if (entry.first == category.displayName) {
            ++entry.second;
            return;
        }
    }
    m_categoryStats.append({category.displayName, 1});
}

QCoro::Task<> SortingProvider::scanFolder()
{
    if (!m_selectedFolder)
        co_return;
    const QPointer<SortingProvider> self(this);
    const quint64 generation = ++m_planGeneration;
    if (m_scanCancelled)
        m_scanCancelled->store(true);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_scanCancelled = cancelled;

    m_isScanning = true;
    m_statusMessage = tr("Scanning folder...");
    m_previewFiles.clear();
    m_scanProblem.reset();
    announce();

    const QString folder = *m_selectedFolder;
    const std::shared_ptr<FileSystem> fileSystem = m_fileSystem;
    // Built outside the co_await: g++ 12 destroys temporaries of an awaited expression twice.
    QFuture<FolderScanJob::Result> scan = QtConcurrent::run(&worker(), [fileSystem, folder, cancelled] {
        return FolderScanJob::run(*fileSystem, folder, *cancelled);
    });
    QCoro::Task<FolderScanJob::Result> scanned = resultOnNextTurn(std::move(scan));
    FolderScanJob::Result result = co_await scanned;
    // A newer scan owns the plan, the status and the busy flag now.
    if (!self || generation != m_planGeneration)
        co_return;

    // The plan was emptied when this scan began and nothing has added to it since. Taking the job's
    // list whole shares its buffer with the finished future; appending would copy every entry on
    // this thread, a stall of several milliseconds for 100,000 files.
    switch (result.outcome) {
    case FolderScanJob::Outcome::folderMissing:
        m_statusMessage = tr("Folder does not exist");
        m_scanProblem = m_statusMessage;
        m_isScanning = false;
        announce();
        break;
    case FolderScanJob::Outcome::failed:
        m_previewFiles = std::move(result.plan);
        m_statusMessage = tr("Error scanning folder: %1").arg(result.error);
        m_scanProblem = m_statusMessage;
        break;
    case FolderScanJob::Outcome::planned:
        m_previewFiles = std::move(result.plan);
        m_statusMessage = tr("%1 files found").arg(m_previewFiles.size());
        break;
    }
    m_isScanning = false;
    announce();
}

QCoro::Task<> SortingProvider::sortFiles(RunOrigin origin, OtherRuns otherRuns)
{
    // One run at a time: a second one would walk the same plan, and one during an undo would sort
    // the files the undo brings back before the user saw them.
    if (!m_selectedFolder || m_previewFiles.isEmpty() || m_isSorting || m_isUndoing)
        co_return;
    const QPointer<SortingProvider> self(this);
    quint64 generation = m_planGeneration;

    m_isSorting = true;
    m_statusMessage = tr("Sorting files...");
    announce();

    if (m_isDryRun || m_previewOnly) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(500));
        if (!self)
            co_return;
        const qsizetype partial =
            std::count_if(m_previewFiles.cbegin(), m_previewFiles.cend(),
                          [](const FileMoveOperation &entry) { return entry.isPartialDownload(); });
        // Once a newer plan has begun, the status line is the newer plan's.
        if (generation == m_planGeneration) {
            m_statusMessage =
                tr("Dry run completed - Preview %1 files to be sorted").arg(m_previewFiles.size() - partial);
            if (partial > 0)
                m_statusMessage =
                    tr("Dry run completed - Preview %1 files to be sorted, %2 in use left in place")
                        .arg(m_previewFiles.size() - partial)
                        .arg(partial);
        }
        m_isSorting = false;
        announce();
        co_return;
    }

    // The run moves the entries the plan holds now, whatever a later scan does to the plan.
    QList<FileMoveOperation> plan = m_previewFiles;
    // Taken here rather than on the worker, so that the first batch is queued before anything asked
    // for after this call, as without a lock. The folder has just been scanned: looking it up is
    // answered from the system's cache.
    const QString folder = *m_selectedFolder;
    m_otherRunSorting = false;
    FolderRunLock::Attempt lock = FolderRunLock::tryTake(folder, m_lockFolder);
    if (lock.busy) {
        m_otherRunSorting = true;
        m_statusMessage = tr("Another Tidora run is sorting this folder");
        if (otherRuns == OtherRuns::giveUp)
            m_isSorting = false;
        announce();
        if (otherRuns == OtherRuns::giveUp)
            co_return;
        QCoro::Task<FolderRunLock::Attempt> waiting = lockWhenFree(folder);
        lock = co_await waiting;
        if (!self)
            co_return;
        m_otherRunSorting = false;
        // A folder chosen or scanned meanwhile is the user's newer wish, and this run gives way.
        if (generation != m_planGeneration) {
            m_isSorting = false;
            announce();
            co_return;
        }
        // The other run has moved files of this plan: the folder is planned anew.
        QCoro::Task<> scanning = scanFolder();
        co_await scanning;
        if (!self)
            co_return;
        if (m_previewFiles.isEmpty() || m_scanProblem) {
            m_isSorting = false;
            announce();
            co_return;
        }
        generation = m_planGeneration;
        plan = m_previewFiles;
    }

    const bool automatic = origin == RunOrigin::windowAutomatic || origin == RunOrigin::unattended;
    if (automatic) {
        QFuture<RestoredFiles> reading = QtConcurrent::run(
            &worker(), [journal = m_journal, folder] { return RestoredFiles::read(*journal, folder); });
        const RestoredFiles restored = co_await reading;
        if (!self)
            co_return;
        const qsizetype kept =
            plan.removeIf([&restored](const FileMoveOperation &entry) { return restored.contains(entry); });
        if (plan.isEmpty()) {
            if (generation == m_planGeneration)
                m_statusMessage = tr("Nothing to sort: %1 files put back by an undo stay in place").arg(kept);
            m_isSorting = false;
            announce();
            co_return;
        }
    }
    const auto job = std::make_shared<SortJob>(m_fileSystem, std::move(plan),
                                               SortJob::Options{.automatic = automatic, .clock = m_clock});
    const auto journal = std::make_shared<SortRunJournal>(m_journal, m_fileSystem, job, origin, m_clock);
    const qsizetype total = job->size();
    m_runningJob = job;
    m_categoryStats.clear();
    m_runSummary = {};
    m_runSummary.total = total;
    int &moved = m_runSummary.moved;
    int &failed = m_runSummary.failed;
    std::optional<QString> &stopError = m_runSummary.stopError;

    const auto launch = [this, job, journal, total](qsizetype begin) {
        const qsizetype end = std::min(begin + sortBatchSize, total);
        // Each batch's files are journaled before their moves and their outcomes after them. A batch
        // that starts after a stop was asked for journals nothing: none of its files is reached.
        auto batch = [job, journal, begin, end] {
            if (job->stopRequested())
                return SortJob::Batch{};
            journal->beforeBatch(begin, end);
            SortJob::Batch done = job->runBatch(begin, end);
            journal->afterBatch(begin, done);
            return done;
        };
        return QtConcurrent::task(std::move(batch))
            .onThreadPool(worker())
            .withPriority(begin == 0 ? 0 : advanceBatchPriority)
            .spawn();
    };
    // The next batches run on the worker while this thread reports the one before them. Every batch
    // launched is waited for, so that the counts include a file that a stop let finish; a batch
    // queued behind one that stopped the run does nothing.
    // The total is filled in once; only the position changes from file to file.
    const QString progressText =
        tr("Sorting... %1/%2 files").arg(QStringLiteral("%1"), QString::number(total));
    std::deque<QFuture<SortJob::Batch>> pending;
    qsizetype launched = 0;
    for (; pending.size() < sortBatchesQueued && launched < total; launched += sortBatchSize)
        pending.push_back(launch(launched));
    for (qsizetype begin = 0; !pending.empty(); begin += sortBatchSize) {
        QFuture<SortJob::Batch> next = std::move(pending.front());
        pending.pop_front();
        QCoro::Task<SortJob::Batch> handled = resultOnNextTurn(std::move(next));
        const SortJob::Batch batch = co_await handled;
        if (!self)
            co_return;
        if (batch.stopError)
            stopError = batch.stopError;
        if (launched < total && !stopError && !job->stopRequested()) {
            pending.push_back(launch(launched));
            launched += sortBatchSize;
        }
        // Once a newer plan has begun, the status line is the newer plan's.
        const bool planIsCurrent = generation == m_planGeneration;
        for (std::size_t k = 0; k < batch.results.size(); ++k) {
            const qsizetype position = begin + static_cast<qsizetype>(k);
            const SortJob::FileResult &result = batch.results[k];
            m_runSummary.done = position + 1;
            switch (result.outcome) {
            case SortJob::Outcome::sourceMissing:
                ++failed;
                m_runSummary.failures.append({job->entry(position).fileName(), result.reason});
                continue;
            case SortJob::Outcome::moved:
                ++moved;
                if (planIsCurrent)
                    countMoved(job->entry(position).category());
                break;
            case SortJob::Outcome::failed:
                ++failed;
                m_runSummary.failures.append({job->entry(position).fileName(), result.reason});
                break;
            case SortJob::Outcome::inUse:
                ++m_runSummary.inUse;
                m_runSummary.inUseFiles.append(job->entry(position).fileName());
                break;
            }
            if (planIsCurrent) {
                m_statusMessage = progressText.arg(position + 1);
                announce();
            }
        }
        if (begin == 0)
            m_lastRunId = journal->runId();
    }
    const bool stopped = job->stopRequested() && !stopError;
    m_runSummary.stopped = stopped || stopError.has_value();
    const std::optional<QString> journalStop = stopped ? std::optional(tr("Stopped by the user")) : stopError;
    // Nobody waits for the run's end to be journaled: whatever comes next on the worker comes after it.
    worker().start([journal, journalStop] { journal->finish(journalStop); });
    m_journalProblem.reset();
    if (const std::optional<QString> problem = journal->problem())
        m_journalProblem = tr("Undo is unavailable: %1").arg(*problem);
    m_runningJob.reset();

    QString summary;
    const int inUse = m_runSummary.inUse;
    if (stopError)
        summary = tr("Error sorting files: %1").arg(*stopError);
    else if (stopped)
        summary = failed > 0 ? tr("Sorted %1 files, %2 failed, stopped").arg(moved).arg(failed)
                             : tr("Sorted %1 files, stopped").arg(moved);
    else if (inUse > 0)
        summary =
            failed > 0
                ? tr("Sorted %1 files, %2 failed, %3 in use left in place").arg(moved).arg(failed).arg(inUse)
                : tr("Sorted %1 files, %2 in use left in place").arg(moved).arg(inUse);
    else
        summary = failed > 0 ? tr("Sorted %1 files, %2 failed").arg(moved).arg(failed)
                             : tr("Successfully sorted %1 files!").arg(moved);
    if (generation == m_planGeneration) {
        m_statusMessage = summary;
        if (stopError) {
            m_sortCompleted = false;
        } else {
            m_previewFiles.clear();
            m_sortCompleted = true;
        }
    } else {
        // The status line and the results belong to the newer plan; the run's own summary names
        // the folder it sorted.
        const QString name = QFileInfo(folder).fileName();
        m_earlierRunSummary = tr("In %1: %2").arg(name.isEmpty() ? folder : name, summary);
    }
    m_isSorting = false;
    announce();
    emit journalChanged();
}

void SortingProvider::journalFailed(const QString &error)
{
    m_journalProblem = tr("Undo is unavailable: %1").arg(error);
    announce();
}

void SortingProvider::startRecovery()
{
    if (m_recoveryStarted || m_previewOnly)
        return;
    m_recoveryStarted = true;
    recoverJournal();
}

QThreadPool &SortingProvider::worker()
{
    startRecovery();
    return m_worker;
}

QCoro::Task<> SortingProvider::recoverJournal()
{
    const QPointer<SortingProvider> self(this);
    const auto journal = m_journal;
    const auto fileSystem = m_fileSystem;
    const auto clock = m_clock;
    QFuture<std::pair<std::optional<QList<qint64>>, QString>> recovery =
        QtConcurrent::run(&m_worker, [journal, fileSystem, clock] {
            // Without a journal there is nothing to recover, and none is made for it.
            if (!QFileInfo::exists(journal->path()))
                return std::make_pair(std::optional(QList<qint64>()), QString());
            JournalRecovery recovering(*journal, *fileSystem, *clock);
            std::optional<QList<qint64>> undos = recovering.recoverAll();
            return std::make_pair(undos, undos ? QString() : journal->lastError());
        });
    QCoro::Task<std::pair<std::optional<QList<qint64>>, QString>> recovered =
        resultOnNextTurn(std::move(recovery));
    const auto [undos, error] = co_await recovered;
    if (!self)
        co_return;
    if (!undos) {
        journalFailed(error);
        co_return;
    }
    for (const qint64 run : *undos) {
        QCoro::Task<> undoing = undo(run, true);
        co_await undoing;
        if (!self)
            co_return;
    }
}

QCoro::Task<> SortingProvider::undoRun(qint64 run)
{
    return undo(run, false);
}

QCoro::Task<> SortingProvider::undo(qint64 run, bool atStart)
{
    if ((m_isScanning && !atStart) || m_isSorting || m_isUndoing)
        co_return;
    const QPointer<SortingProvider> self(this);
    m_isUndoing = true;
    m_statusMessage = tr("Restoring files...");
    announce();

    // A sort of the folder in another program would sort the files back as they come: the undo
    // waits for it to end, as a sort does. Without the run's folder the undo's start says why.
    const auto journal = m_journal;
    QFuture<std::optional<QString>> reading = QtConcurrent::run(&worker(), [journal, run] {
        const std::optional<JournalRun> found = journal->run(run);
        return found ? std::optional<QString>(found->folder) : std::nullopt;
    });
    QCoro::Task<std::optional<QString>> read = resultOnNextTurn(std::move(reading));
    const std::optional<QString> folderOfRun = co_await read;
    if (!self)
        co_return;
    FolderRunLock::Attempt lock;
    if (folderOfRun)
        lock = FolderRunLock::tryTake(*folderOfRun, m_lockFolder);
    if (lock.busy) {
        m_statusMessage = tr("Another Tidora run is sorting this folder");
        announce();
        QCoro::Task<FolderRunLock::Attempt> waiting = lockWhenFree(*folderOfRun);
        lock = co_await waiting;
        if (!self)
            co_return;
        m_statusMessage = tr("Restoring files...");
        announce();
    }

    struct Step
    {
        std::optional<QString> error;
        UndoJob::Progress progress;
        bool atEnd = false;
    };
    auto job = std::make_shared<UndoJob>(m_journal, m_fileSystem, run, m_clock);
    // The job is held by this coroutine only, and let go on the worker: the run's files are a
    // hundred thousand small blocks, too many to free on this thread between two frames.
    const auto launch = [this, weak = std::weak_ptr<UndoJob>(job)](bool first) {
        auto step = [weak, first] {
            Step done;
            const std::shared_ptr<UndoJob> job = weak.lock();
            done.atEnd = !job;
            if (!job)
                return done;
            done.error = first ? job->start() : job->runBatch(sortBatchSize);
            done.progress = job->progress();
            done.atEnd = done.error.has_value() || job->atEnd();
            return done;
        };
        return QtConcurrent::task(std::move(step))
            .onThreadPool(worker())
            .withPriority(first ? 0 : advanceBatchPriority)
            .spawn();
    };
    // As in a sort run, the next batch is queued while this thread reports the one before it; a
    // batch queued after the last one, or after one that stopped, does nothing.
    std::deque<QFuture<Step>> pending;
    pending.push_back(launch(true));
    pending.push_back(launch(false));
    Step step;
    const QString progressText =
        tr("Restoring... %1/%2 files").arg(QStringLiteral("%1"), QStringLiteral("%2"));
    for (;;) {
        QFuture<Step> next = std::move(pending.front());
        pending.pop_front();
        QCoro::Task<Step> handled = resultOnNextTurn(std::move(next));
        step = co_await handled;
        if (!self)
            co_return;
        if (step.atEnd)
            break;
        pending.push_back(launch(false));
        m_statusMessage = progressText.arg(step.progress.done).arg(step.progress.total);
        announce();
    }
    for (QFuture<Step> &left : pending) {
        QCoro::Task<Step> drained = resultOnNextTurn(std::move(left));
        co_await drained;
        if (!self)
            co_return;
    }
    const QString runFolder = job->run().folder;
    QFuture<std::optional<QString>> finishing =
        QtConcurrent::run(&worker(), [job = std::move(job)] { return job->finish(); });
    QCoro::Task<std::optional<QString>> finished = resultOnNextTurn(std::move(finishing));
    std::optional<QString> error = co_await finished;
    if (!self)
        co_return;
    if (step.error)
        error = step.error;
    lock = {};

    const qint64 restored = step.progress.restored;
    const qint64 notRestored = step.progress.notRestored;
    QString outcome;
    if (error)
        outcome = tr("Error restoring files: %1").arg(*error);
    else if (notRestored > 0)
        outcome = tr("Restored %1 files, %2 failed").arg(restored).arg(notRestored);
    else
        outcome = tr("Successfully restored %1 files!").arg(restored);
    m_statusMessage = outcome;
    m_isUndoing = false;
    // The results of the run are gone from the folder: the card no longer offers them.
    if (m_lastRunId == run) {
        m_sortCompleted = false;
        m_categoryStats.clear();
    }
    // The files are back: the plan shows them again, and the status still tells the undo's outcome.
    // The rescan is under way before anyone hears that the undo has ended, so that nobody takes a
    // plan made before or during the undo for the folder's.
    const bool rescan = m_selectedFolder && !m_isSorting && *m_selectedFolder == runFolder;
    if (!rescan) {
        announce();
        emit journalChanged();
        co_return;
    }
    QCoro::Task<> rescanning = scanFolder();
    emit journalChanged();
    co_await rescanning;
    if (!self || m_isScanning || m_isSorting || m_isUndoing)
        co_return;
    m_statusMessage = outcome;
    announce();
}

QCoro::Task<std::optional<QList<JournalRun>>> SortingProvider::journalRuns(int limit)
{
    const QPointer<SortingProvider> self(this);
    const auto journal = m_journal;
    QFuture<std::pair<std::optional<QList<JournalRun>>, QString>> reading =
        QtConcurrent::run(&worker(), [journal, limit] {
            std::optional<QList<JournalRun>> runs = journal->runs(limit);
            return std::make_pair(runs, runs ? QString() : journal->lastError());
        });
    QCoro::Task<std::pair<std::optional<QList<JournalRun>>, QString>> read =
        resultOnNextTurn(std::move(reading));
    auto [runs, error] = co_await read;
    if (self && !runs)
        journalFailed(error);
    co_return runs;
}

QCoro::Task<std::optional<Journal::RunFiles>> SortingProvider::journalRunFiles(qint64 run)
{
    const QPointer<SortingProvider> self(this);
    const auto journal = m_journal;
    QFuture<std::pair<std::optional<Journal::RunFiles>, QString>> reading =
        QtConcurrent::run(&worker(), [journal, run] {
            std::optional<Journal::RunFiles> files = journal->runFiles(run);
            return std::make_pair(files, files ? QString() : journal->lastError());
        });
    QCoro::Task<std::pair<std::optional<Journal::RunFiles>, QString>> read =
        resultOnNextTurn(std::move(reading));
    auto [files, error] = co_await read;
    if (self && !files)
        journalFailed(error);
    co_return files;
}

QCoro::Task<FolderRunLock::Attempt> SortingProvider::lockWhenFree(QString folder)
{
    const QPointer<SortingProvider> self(this);
    FolderRunLock::Attempt lock;
    do {
        co_await QCoro::sleepFor(otherRunPoll);
        if (!self)
            co_return lock;
        lock = FolderRunLock::tryTake(folder, m_lockFolder);
    } while (lock.busy);
    co_return lock;
}

bool SortingProvider::canStopSorting() const
{
    return m_runningJob && !m_runningJob->stopRequested();
}

void SortingProvider::stopSorting()
{
    if (!m_runningJob || m_runningJob->stopRequested())
        return;
    m_runningJob->requestStop();
    announce();
}
