/*
 * Turns changes in a folder into scans and sorting runs. Changes restart a settle timer; when it
 * fires, runOnce() scans and sorts through the provider, and afterRun() picks between another
 * settle wait, one retry and idle. Since a run suspends while the provider works, m_running keeps
 * changes from starting a second one and m_changedDuringRun remembers them for afterwards. start()
 * has to come first, as changes are ignored until then.
 */
#include "services/scheduling/folder_watch_job.h"

#include "providers/sorting_provider.h"
#include "services/files/folder_changes.h"
#include "services/next_signal.h"
#include "services/notifications/notifier.h"
#include "services/scheduling/system_schedule.h"

#include <QPointer>
#include <algorithm>

FolderWatchJob::FolderWatchJob(SortingProvider &provider, QString folder,
                               std::unique_ptr<FolderChanges> changes, Options options, QObject *parent)
    : QObject(parent)
    , m_provider(provider)
    , m_folder(std::move(folder))
    , m_changes(std::move(changes))
    , m_options(options)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(m_options.settle);
    connect(&m_settle, &QTimer::timeout, this, [this] { runOnce(); });
    m_retry.setSingleShot(true);
    m_retry.setInterval(m_options.retry);
    connect(&m_retry, &QTimer::timeout, this, [this] { runOnce(); });
    // Every run scans the whole folder, so changes the system could not queue need nothing more.
    connect(m_changes.get(), &FolderChanges::changed, this, &FolderWatchJob::onChange);
    connect(m_changes.get(), &FolderChanges::overflowed, this, &FolderWatchJob::onChange);
    connect(m_changes.get(), &FolderChanges::folderGone, this, [this] {
        m_settle.stop();
        m_retry.stop();
        m_pendingSince.invalidate();
        emit folderGone();
        if (isIdle())
            emit idle();
    });
}

FolderWatchJob::~FolderWatchJob() = default;

void FolderWatchJob::start()
{
    m_watching = true;
    m_changes->watch(m_folder);
    onChange();
}

void FolderWatchJob::cancel()
{
    // A run under way is not interrupted: m_running stays set, runOnce() skips the sort if it is
    // still scanning, and afterRun() goes straight to idle().
    m_watching = false;
    m_settle.stop();
    m_retry.stop();
    m_changes->disconnect(this);
    m_changes->watch(QString());
}

bool FolderWatchJob::isIdle() const
{
    return !m_running && !m_settle.isActive() && !m_retry.isActive();
}

void FolderWatchJob::onChange()
{
    if (!m_watching)
        return;
    // A new change earns a new retry, and the run it leads to makes a retry already waiting
    // needless.
    m_retryLeft = true;
    m_retry.stop();
    if (m_running)
        m_changedDuringRun = true;
    else
        settleAgain();
}

void FolderWatchJob::settleAgain()
{
    if (!m_pendingSince.isValid())
        m_pendingSince.start();
    // Past the longest wait, further changes no longer put the run off.
    const auto waited = std::chrono::milliseconds(m_pendingSince.elapsed());
    // With the defaults, a change 27 s after the first restarts the timer, to fire at 29 s; one at
    // 28.5 s would move it to 30.5 s, past the 30 s limit, so the timer runs on as set.
    if (m_settle.isActive() && waited + m_options.settle > m_options.longestWait)
        return;
    m_settle.start();
}

QCoro::Task<> FolderWatchJob::undoWhenFree(SortingProvider &provider, qint64 run)
{
    const QPointer<SortingProvider> alive(&provider);
    while (provider.isSorting() || provider.isScanning() || provider.isUndoing()) {
        co_await NextSignal<SortingProvider>{provider, &SortingProvider::changed};
        // The provider may be gone when the wait ends, so this comes before the loop condition
        // reads it again. A change need not mean that it is free, hence the loop.
        if (!alive)
            co_return;
    }
    QCoro::Task<> undoing = provider.undoRun(run);
    co_await undoing;
}

bool FolderWatchJob::providerReady() const
{
    return !m_provider.isSorting() && !m_provider.isScanning() && !m_provider.isUndoing();
}

QCoro::Task<> FolderWatchJob::runOnce()
{
    if (!m_watching)
        co_return;
    // Another folder chosen in the window, or this one left to the system's scheduler: not this
    // watch's to sort.
    const std::shared_ptr<SystemSchedule> &schedule = m_provider.systemSchedule();
    if (m_provider.selectedFolder() != m_folder || (schedule && schedule->isScheduled(m_folder))) {
        m_pendingSince.invalidate();
        emit idle();
        co_return;
    }
    // A run the user started, or an undo, goes first; what arrived meanwhile is sorted after it.
    if (!providerReady()) {
        // m_pendingSince keeps running, so the longest wait still counts from the first unsorted
        // change.
        m_settle.start();
        co_return;
    }
    // Set before the first co_await, so that a change during the scan is noted for afterwards
    // instead of starting the settle timer.
    m_running = true;
    m_changedDuringRun = false;
    m_pendingSince.invalidate();
    // The job can be destroyed while the coroutine is suspended or a signal handler runs, so this
    // pointer is checked before members are touched again.
    const QPointer<FolderWatchJob> self(this);
    QCoro::Task<> scanning = m_provider.scanFolder();
    co_await scanning;
    if (!self)
        co_return;
    const QList<FileMoveOperation> &plan = m_provider.previewFiles();
    // A first answer from the scan: a plan of nothing but partial downloads makes no run, yet may
    // still need the retry. A journaled run replaces it with its own count.
    bool leftInUse =
        std::any_of(plan.begin(), plan.end(), [](const auto &entry) { return entry.isPartialDownload(); });
    const bool sortable =
        !m_provider.scanProblem() &&
        std::any_of(plan.begin(), plan.end(), [](const auto &entry) { return !entry.isPartialDownload(); });
    if (m_watching && sortable) {
        // The provider tells a journaled run's end by journalChanged; a plan of files an undo put back
        // ends without a run.
        bool journaled = false;
        const QMetaObject::Connection ended =
            connect(&m_provider, &SortingProvider::journalChanged, this, [&journaled] { journaled = true; });
        const bool wasDryRun = m_provider.isDryRun();
        if (wasDryRun)
            m_provider.toggleDryRun(false);
        QCoro::Task<> sorting = m_provider.sortFiles(m_options.origin);
        co_await sorting;
        if (!self)
            co_return;
        // The lambda writes to a local of this block, so the connection must end before that local
        // does.
        disconnect(ended);
        if (wasDryRun)
            m_provider.toggleDryRun(true);
        if (journaled) {
            ++m_runs;
            leftInUse = m_provider.runSummary().inUse > 0;
            emit runFinished();
            if (!self)
                co_return;
            QCoro::Task<> telling = tellOfRun();
            co_await telling;
            if (!self)
                co_return;
        }
    }
    m_running = false;
    afterRun(leftInUse);
}

void FolderWatchJob::afterRun(bool leftFilesInUse)
{
    if (m_watching && m_changedDuringRun) {
        settleAgain();
        return;
    }
    // One retry per change: files still in use after it leave the job idle until something changes
    // in the folder.
    if (m_watching && leftFilesInUse && m_retryLeft) {
        m_retryLeft = false;
        m_retry.start();
        return;
    }
    emit idle();
}

QCoro::Task<> FolderWatchJob::tellOfRun()
{
    const SortRunSummary &summary = m_provider.runSummary();
    const std::shared_ptr<Notifier> notifier = m_provider.notifier();
    if (!notifier || (summary.moved == 0 && summary.failed == 0 && !summary.stopError))
        co_return;
    const std::optional<qint64> undo = m_options.offerUndo ? m_provider.lastRunId() : std::nullopt;
    QCoro::Task<> telling = notifier->notifyRun({m_folder, m_provider.statusMessage(), undo});
    co_await telling;
}
