#include "sorting_provider.h"

#include "providers/sort_run.h"
#include "providers/undo_run.h"
#include "services/console.h"
#include "services/files/posix_file_system.h"
#include "services/journal/journal.h"
#include "services/journal/journal_location.h"
#include "services/journal/journal_recovery.h"
#include "services/next_turn.h"
#include "services/notifications/notifier.h"
#include "services/rules/rule_set.h"
#include "services/scheduling/auto_sort_scheduler.h"
#include "services/scheduling/system_schedule.h"
#include "services/scheduling/unattended_schedule.h"
#include "services/settings/settings_preferences_store.h"
#include "services/sorting/folder_run_lock.h"
#include "services/sorting/folder_scan_job.h"
#include "services/sorting/identical_preview.h"
#include "services/sorting/sort_job.h"
#include "services/system_clock.h"

#include <QFileInfo>
#include <QPointer>
#include <QSysInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace {

// How often a run that waits for another run of its folder looks whether that one has ended.
constexpr std::chrono::milliseconds otherRunPoll(200);

const QString removeEmptyFoldersKey = QStringLiteral("remove_empty_folders");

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
    , m_rulesFile(services.rulesFile.isEmpty() ? RuleSet::userFilePath() : services.rulesFile)
    , m_rulesFixed(services.ruleSet != nullptr)
    , m_ruleSet(services.ruleSet ? std::move(services.ruleSet) : RuleSet::builtIn())
    , m_statusMessage(tr("Ready"))
    , m_fileSystem(services.fileSystem ? std::move(services.fileSystem) : std::make_shared<PosixFileSystem>())
    , m_clock(services.clock ? std::move(services.clock) : std::make_shared<SystemClock>())
    , m_lockFolder(services.lockFolder.isEmpty() ? FolderRunLock::defaultLockFolder() : services.lockFolder)
    , m_allowSystemFolder(services.allowSystemFolder)
    , m_trash(std::move(services.trash))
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
    m_preferences = preferences ? std::move(preferences) : std::make_shared<SettingsPreferencesStore>();
    m_scheduler = std::make_unique<AutoSortScheduler>(*this, m_preferences, m_clock);
    QCoro::Task<> initializing = m_scheduler->initialize();
    reportFailure(std::move(initializing));
    loadRemoveEmptyFolders();
}

QCoro::Task<> SortingProvider::loadRemoveEmptyFolders()
{
    const QPointer<SortingProvider> self(this);
    const std::shared_ptr<PreferencesStore> store = m_preferences;
    // A store that cannot be read is reported by the scheduler, which reads it too.
    try {
        QCoro::Task<> loading = store->load();
        co_await loading;
        // A choice made while the store was loading is newer than the stored one.
        if (!self || m_removeEmptyFoldersChosen ||
            store->readBool(removeEmptyFoldersKey).value_or(false) == m_subfolderOptions.removeEmptied)
            co_return;
    } catch (const std::exception &) {
        co_return;
    }
    m_subfolderOptions.removeEmptied = !m_subfolderOptions.removeEmptied;
    announce();
}

QCoro::Task<> SortingProvider::saveRemoveEmptyFolders(std::shared_ptr<PreferencesStore> store, bool value)
{
    try {
        QCoro::Task<> writing = store->writeBool(removeEmptyFoldersKey, value);
        co_await writing;
    } catch (const std::exception &error) {
        printConsoleLine(tr("The option to remove emptied subfolders could not be saved: %1")
                             .arg(QString::fromUtf8(error.what())));
    }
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

void SortingProvider::setIdenticalAction(IdenticalAction action)
{
    if (action == m_identicalAction)
        return;
    m_identicalAction = action;
    announce();
    // The plan shows which files are copies only when something other than a number awaits them.
    if (m_selectedFolder && !m_isScanning && !m_isSorting && !m_isUndoing && !m_previewFiles.isEmpty())
        scanFolder();
}

void SortingProvider::setRemoveEmptyFolders(bool value)
{
    if (value == m_subfolderOptions.removeEmptied)
        return;
    m_subfolderOptions.removeEmptied = value;
    m_removeEmptyFoldersChosen = true;
    announce();
    if (m_preferences)
        saveRemoveEmptyFolders(m_preferences, value);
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
    // With rules of the user's the option decides what is planned at all.
    if (m_ruleSet->hasRules() && m_selectedFolder && !m_isSorting)
        scanFolder();
}

void SortingProvider::setSubfolderOptions(const SubfolderOptions &options)
{
    if (options == m_subfolderOptions)
        return;
    m_subfolderOptions = options;
    announce();
    if (m_selectedFolder && !m_isSorting && !m_isUndoing)
        scanFolder();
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

    struct Scanned
    {
        FolderScanJob::Result result;
        std::shared_ptr<const RuleSet> rules;
        std::optional<QString> rulesProblem;
    };
    const QString folder = *m_selectedFolder;
    const std::shared_ptr<FileSystem> fileSystem = m_fileSystem;
    const qint64 nowNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(m_clock->now().time_since_epoch()).count();
    // The rule file is read afresh for every scan, as it stands; a broken one leaves the last good
    // rules in force rather than some of its own.
    auto plan = [fileSystem, folder, cancelled, nowNs, presets = m_useSmartPresets, file = m_rulesFile,
                 fixed = m_rulesFixed, lastGood = m_ruleSet, identical = m_identicalAction,
                 subfolders = m_subfolderOptions] {
        Scanned scanned{{}, lastGood, std::nullopt};
        if (!fixed) {
            const RuleSet::Loaded loaded = RuleSet::load(file);
            if (loaded.ruleSet)
                scanned.rules = loaded.ruleSet;
            else
                scanned.rulesProblem = RuleSet::describe(file, loaded.problems.front());
        }
        FolderScanRules rules{scanned.rules, presets, nowNs, subfolders};
        if (subfolders.include && scanned.rules) {
            rules.subfolders.exclusions += scanned.rules->subfolders().exclusions;
            rules.subfolders.crossFileSystems |= scanned.rules->subfolders().crossFileSystems;
        }
        scanned.result = FolderScanJob::run(*fileSystem, folder, *cancelled, rules);
        IdenticalPreview::mark(*fileSystem, scanned.result.plan, identical);
        return scanned;
    };
    // Built outside the co_await: g++ 12 destroys temporaries of an awaited expression twice.
    QFuture<Scanned> scan = QtConcurrent::run(&worker(), std::move(plan));
    QCoro::Task<Scanned> scanning = resultOnNextTurn(std::move(scan));
    Scanned scanned = co_await scanning;
    // A newer scan owns the plan, the status and the busy flag now.
    if (!self || generation != m_planGeneration)
        co_return;
    FolderScanJob::Result &result = scanned.result;
    m_ruleSet = std::move(scanned.rules);
    m_rulesProblem = std::move(scanned.rulesProblem);
    m_leftInPlace = std::move(result.leftInPlace);
    m_subfolderCounts = result.subfolders;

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
        // The plan went by the last good rules: the user learns why the file's own are not used.
        if (m_rulesProblem)
            m_statusMessage = tr("%1 files found; your rule file was not used: %2")
                                  .arg(m_previewFiles.size())
                                  .arg(*m_rulesProblem);
        break;
    }
    m_isScanning = false;
    announce();
}

QCoro::Task<> SortingProvider::sortFiles(RunOrigin origin, OtherRuns otherRuns)
{
    SortRun run(*this, origin, otherRuns);
    QCoro::Task<> running = run.run();
    co_await running;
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
    UndoRun undoing(*this, run, atStart);
    QCoro::Task<> running = undoing.run();
    co_await running;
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

RunNotice SortingProvider::lastRunNotice() const
{
    RunNotice notice{m_selectedFolder.value_or(QString()), m_statusMessage, std::nullopt};
    notice.historyRunId = m_lastRunId;
    notice.failed = m_runSummary.failed > 0 || m_runSummary.stopError.has_value();
    for (const UnmovedFile &file : m_runSummary.failures)
        notice.failures.append(tr("%1: %2").arg(file.fileName, file.reason));
    return notice;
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
