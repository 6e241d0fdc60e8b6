#include "services/scheduling/auto_sort_scheduler.h"

#include "providers/sorting_provider.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/files/inotify_folder_changes.h"
#include "services/notifications/notifier.h"
#include "services/scheduling/last_run_time.h"
#include "services/scheduling/system_schedule.h"
#include "services/settings/preferences_store.h"
#include "services/settings/settings_error.h"

#include <QPointer>
#include <chrono>
#include <optional>
#include <qcoro/qcorotimer.h>

using namespace std::chrono;

namespace {

const QString enabledKey = QStringLiteral("auto_sort_enabled");
const QString frequencyKey = QStringLiteral("auto_sort_frequency");
const QString lastRunKey = QStringLiteral("auto_sort_last_run");

std::optional<milliseconds> periodOf(AutoSortFrequency frequency)
{
    switch (frequency) {
    case AutoSortFrequency::hourly:
        return hours(1);
    case AutoSortFrequency::daily:
        return days(1);
    case AutoSortFrequency::weekly:
        return weeks(1);
    case AutoSortFrequency::disabled:
    case AutoSortFrequency::onLogin:
    case AutoSortFrequency::whenFilesArrive:
        break;
    }
    return std::nullopt;
}

// A run that moved or failed files says so outside the window; one with nothing to do says nothing.
void tellOfRun(const SortingProvider &provider)
{
    const SortRunSummary &summary = provider.runSummary();
    if (provider.notifier() && (summary.moved > 0 || summary.failed > 0 || summary.stopError))
        provider.notifier()->notifyRun(provider.lastRunNotice());
}

} // namespace

AutoSortScheduler::AutoSortScheduler(SortingProvider &sortingProvider,
                                     std::shared_ptr<PreferencesStore> preferences,
                                     std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent)
    , m_sortingProvider(sortingProvider)
    , m_preferences(std::move(preferences))
    , m_clock(std::move(clock))
{
    // The notices of the watch's runs offer Undo; one may be chosen after another folder was.
    if (const std::shared_ptr<Notifier> &notifier = m_sortingProvider.notifier())
        connect(notifier.get(), &Notifier::undoRequested, this,
                [this](qint64 run) { FolderWatchJob::undoWhenFree(m_sortingProvider, run); });
    // Told of every change, so it asks no more than whether the watch is on the folder chosen.
    connect(&m_sortingProvider, &SortingProvider::changed, this, [this] {
        const std::optional<QString> &folder = m_sortingProvider.selectedFolder();
        const bool wanted = m_isEnabled && m_frequency == AutoSortFrequency::whenFilesArrive && folder;
        if (wanted ? !m_watch || m_watch->folder() != *folder : m_watch != nullptr)
            followFolder();
    });
}

AutoSortScheduler::~AutoSortScheduler() = default;

void AutoSortScheduler::cancelTimer()
{
    delete m_timer;
    m_timer = nullptr;
    m_watch.reset();
}

void AutoSortScheduler::followFolder()
{
    m_watch.reset();
    const std::optional<QString> &folder = m_sortingProvider.selectedFolder();
    if (!m_isEnabled || m_frequency != AutoSortFrequency::whenFilesArrive || !folder)
        return;
    m_watch = std::make_unique<FolderWatchJob>(m_sortingProvider, *folder,
                                               std::make_unique<InotifyFolderChanges>(), m_watchOptions);
    connect(m_watch.get(), &FolderWatchJob::runFinished, this, [this] { storeLastRun(); });
    m_watch->start();
}

QCoro::Task<> AutoSortScheduler::storeLastRun()
{
    const QPointer<AutoSortScheduler> self(this);
    const std::shared_ptr<PreferencesStore> store = m_preferences;
    try {
        QCoro::Task<> loading = store->load();
        co_await loading;
        if (!self)
            co_return;
        QCoro::Task<> writing =
            store->writeString(lastRunKey, LastRunTime::format(m_clock->now(), m_clock->timeZone()));
        co_await writing;
        if (self)
            emit lastRunChanged();
    } catch (const std::exception &error) {
        printConsoleLine(tr("Auto-sort error: %1").arg(QString::fromUtf8(error.what())));
    }
}

QCoro::Task<> AutoSortScheduler::initialize()
{
    const QPointer<AutoSortScheduler> self(this);
    const std::shared_ptr<PreferencesStore> store = m_preferences;
    const quint64 startedAfter = m_latestStart;
    try {
        QCoro::Task<> loading = store->load();
        co_await loading;
        if (!self)
            co_return;
        // Settings chosen while the store was loading are newer than the stored ones, and their
        // change starts what they ask for.
        if (m_latestStart != startedAfter) {
            emit initialized();
            co_return;
        }
        m_isEnabled = store->readBool(enabledKey).value_or(false);
        m_frequency = AutoSortFrequencies::fromString(
            store->readString(frequencyKey).value_or(QStringLiteral("disabled")));
    } catch (...) {
        if (self)
            emit initialized();
        throw;
    }
    emit initialized();
    if (!m_isEnabled || m_frequency == AutoSortFrequency::disabled)
        co_return;

    QCoro::Task<> starting = _startScheduler();
    const quint64 start = m_latestStart;
    co_await starting;
    if (!self || m_latestStart != start)
        co_return;
    if (m_frequency == AutoSortFrequency::onLogin) {
        QCoro::Task<> run = _runAutoSort();
        co_await run;
    }
}

QCoro::Task<> AutoSortScheduler::setFrequency(AutoSortFrequency frequency, bool enabled)
{
    m_frequency = frequency;
    m_isEnabled = enabled && frequency != AutoSortFrequency::disabled;
    ++m_latestStart;
    const QPointer<AutoSortScheduler> self(this);
    const std::shared_ptr<PreferencesStore> store = m_preferences;

    QCoro::Task<> loading = store->load();
    co_await loading;
    if (!self)
        co_return;
    QCoro::Task<> writingFrequency = store->writeString(frequencyKey, AutoSortFrequencies::name(frequency));
    co_await writingFrequency;
    if (!self)
        co_return;
    QCoro::Task<> writingEnabled = store->writeBool(enabledKey, m_isEnabled);
    co_await writingEnabled;
    if (!self)
        co_return;

    cancelTimer();
    if (m_isEnabled && m_frequency != AutoSortFrequency::disabled) {
        QCoro::Task<> starting = _startScheduler();
        co_await starting;
    }
}

QCoro::Task<> AutoSortScheduler::_startScheduler()
{
    cancelTimer();
    const quint64 start = ++m_latestStart;
    if (m_frequency == AutoSortFrequency::whenFilesArrive)
        followFolder();
    const std::optional<milliseconds> period = periodOf(m_frequency);
    if (!period)
        co_return;
    const QPointer<AutoSortScheduler> self(this);

    QCoro::Task<bool> checking = _shouldRunNow();
    const bool due = co_await checking;
    if (!self)
        co_return;
    if (due) {
        QCoro::Task<> run = _runAutoSort();
        co_await run;
        if (!self)
            co_return;
    }
    if (start != m_latestStart)
        co_return;

    m_timer = new QTimer(this);
    m_timer->setInterval(*period);
    // A tick does not wait for the run it starts; the run's guards keep two from sorting at once.
    connect(m_timer, &QTimer::timeout, this, [this] { _runAutoSort(); });
    m_timer->start();
}

QCoro::Task<bool> AutoSortScheduler::_shouldRunNow()
{
    const QPointer<AutoSortScheduler> self(this);
    const std::shared_ptr<PreferencesStore> store = m_preferences;
    QCoro::Task<> loading = store->load();
    co_await loading;
    if (!self)
        co_return false;
    Clock::Instant lastRun;
    try {
        const std::optional<QString> stored = store->readString(lastRunKey);
        if (!stored)
            co_return true;
        lastRun = LastRunTime::parse(*stored, m_clock->timeZone());
    } catch (const SettingsError &error) {
        // Only a run rewrites the stored time, so a damaged one would stop every start of the timer
        // from now on. It counts as no run at all; the run it makes due stores a good one.
        printConsoleLine(tr("Auto-sort error: %1").arg(error.message()));
        co_return true;
    }
    // Due once a whole period has passed since the last run: one in the future is never due.
    const std::optional<milliseconds> period = periodOf(m_frequency);
    co_return period && m_clock->now() - lastRun >= *period;
}

QCoro::Task<> AutoSortScheduler::_runAutoSort()
{
    SortingProvider &provider = m_sortingProvider;
    if (!m_isEnabled || !provider.selectedFolder() || provider.isSorting() || provider.isScanning())
        co_return;
    // A folder the system's scheduler sorts is left to it, so that no folder is sorted twice.
    if (provider.systemSchedule() && provider.systemSchedule()->isScheduled(*provider.selectedFolder()))
        co_return;
    // An earlier run that waits out its pause or stores its time sets neither busy flag, and a tick
    // then would start a second run over the plan of the first.
    if (m_runUnderWay)
        co_return;
    m_runUnderWay = true;
    const QPointer<AutoSortScheduler> self(this);
    const std::shared_ptr<PreferencesStore> store = m_preferences;
    try {
        QCoro::Task<> scanning = provider.scanFolder();
        co_await scanning;
        if (!self)
            co_return;
        QCoro::Task<> pause = QCoro::sleepFor(milliseconds(500));
        co_await pause;
        if (!self)
            co_return;
        if (!provider.previewFiles().isEmpty()) {
            // An automatic run always moves files, whatever the dry-run option says.
            const bool wasDryRun = provider.isDryRun();
            if (wasDryRun)
                provider.toggleDryRun(false);
            QCoro::Task<> sorting = provider.sortFiles(RunOrigin::windowAutomatic);
            co_await sorting;
            if (!self)
                co_return;
            if (wasDryRun)
                provider.toggleDryRun(true);
            tellOfRun(provider);
        }
        QCoro::Task<> loading = store->load();
        co_await loading;
        if (!self)
            co_return;
        QCoro::Task<> writing =
            store->writeString(lastRunKey, LastRunTime::format(m_clock->now(), m_clock->timeZone()));
        co_await writing;
        if (!self)
            co_return;
        m_runUnderWay = false;
        emit lastRunChanged();
        co_return;
    } catch (const std::exception &error) {
        printConsoleLine(tr("Auto-sort error: %1").arg(QString::fromUtf8(error.what())));
    }
    if (self)
        m_runUnderWay = false;
}

QCoro::Task<QString> AutoSortScheduler::getLastRunTime()
{
    // Holds its own references: the answer needs nothing else of the scheduler.
    const std::shared_ptr<PreferencesStore> store = m_preferences;
    const std::shared_ptr<Clock> clock = m_clock;
    QCoro::Task<> loading = store->load();
    co_await loading;
    const std::optional<QString> lastRun = store->readString(lastRunKey);
    if (!lastRun)
        co_return tr("Never");
    const microseconds elapsed = clock->now() - LastRunTime::parse(*lastRun, clock->timeZone());
    const auto minutesAgo = duration_cast<minutes>(elapsed).count();
    if (minutesAgo < 1)
        co_return tr("Just now");
    if (minutesAgo < 60)
        co_return tr("%1 minutes ago").arg(minutesAgo);
    const auto hoursAgo = duration_cast<hours>(elapsed).count();
    if (hoursAgo < 24)
        co_return tr("%1 hours ago").arg(hoursAgo);
    co_return tr("%1 days ago").arg(duration_cast<days>(elapsed).count());
}
