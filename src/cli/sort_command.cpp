#include "cli/sort_command.h"

#include "cli/command_output.h"
#include "cli/exit_status.h"
#include "cli/folder_argument.h"
#include "cli/progress_bar.h"
#include "cli/rules_command.h"
#include "cli/stop_signals.h"
#include "cli/subfolder_arguments.h"
#include "cli/undo_command.h"
#include "providers/sorting_provider.h"
#include "services/files/file_name_codec.h"
#include "services/journal/journal.h"
#include "services/journal/journal_location.h"
#include "services/journal/journal_lock.h"
#include "services/notifications/notifier.h"
#include "services/rules/rule_set.h"
#include "services/sorting/subfolder_walk.h"
#include "services/sorting/system_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <coroutine>
#include <optional>
#include <sys/stat.h>

namespace {

// A scheduled folder that is away (a card not inserted, a share not mounted) leaves nothing to
// sort: its run ends well, with its line in the log, rather than as a failed unit at every start.
bool isAway(const QString &folder)
{
    struct stat status = {};
    return ::stat(FileNameCodec::encode(folder).constData(), &status) != 0 &&
           (errno == ENOENT || errno == ENOTDIR);
}

const QString commandName = QStringLiteral("sort");
// How long an unattended run waits for an answer to its notice: about as long as a notice stays
// up, and a scheduled run ends soon after all the same.
constexpr std::chrono::seconds answerWait{60};

// Resumes the command from the event loop after the provider's next change. Each wait takes one
// change only: changes told in a row resume no wait that has ended already.
struct NextChange
{
    SortingProvider &provider;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        QObject::connect(
            &provider, &SortingProvider::changed, &provider, [waiting] { waiting.resume(); },
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    void await_resume() const noexcept {}
};

// The seven categories, each with its names and counts: what the plan holds, what the run moved.
QJsonArray categoriesOf(const QList<FileMoveOperation> &plan, const CategoryStats &moved)
{
    QJsonArray categories;
    for (const FileCategoryConfig *category : FileCategoryConfig::allCategories()) {
        const qsizetype planned =
            std::count_if(plan.begin(), plan.end(), [&](const FileMoveOperation &entry) {
                return !entry.isPartialDownload() && entry.category().category == category->category;
            });
        const auto found = std::find_if(moved.begin(), moved.end(), [&](const auto &counted) {
            return counted.first == category->displayName;
        });
        categories.append(QJsonObject{{QStringLiteral("name"), category->displayName},
                                      {QStringLiteral("folder"), category->folderName},
                                      {QStringLiteral("planned"), planned},
                                      {QStringLiteral("moved"), found == moved.end() ? 0 : found->second}});
    }
    return categories;
}

// Every key a sort's object has, dry or real, as a run that did nothing would give them.
QJsonObject emptyResult(const QString &folder, bool dryRun)
{
    return QJsonObject{{QStringLiteral("folder"), folder},
                       {QStringLiteral("dry_run"), dryRun},
                       {QStringLiteral("status"), QString()},
                       {QStringLiteral("run_id"), QJsonValue()},
                       {QStringLiteral("planned"), 0},
                       {QStringLiteral("moved"), 0},
                       {QStringLiteral("failed"), 0},
                       {QStringLiteral("in_use"), 0},
                       {QStringLiteral("stopped"), false},
                       {QStringLiteral("categories"), categoriesOf({}, {})},
                       {QStringLiteral("failures"), QJsonArray()},
                       {QStringLiteral("in_use_files"), QJsonArray()},
                       {QStringLiteral("unfinished"), QJsonArray()},
                       {QStringLiteral("journal_problem"), QJsonValue()}};
}

// What a real run did, with its number in the journal.
void addRun(QJsonObject &result, const SortingProvider &provider, const QList<FileMoveOperation> &plan)
{
    const SortRunSummary &summary = provider.runSummary();
    QJsonArray failures;
    for (const UnmovedFile &file : summary.failures)
        failures.append(
            QJsonObject{{QStringLiteral("file"), file.fileName}, {QStringLiteral("reason"), file.reason}});
    result.insert(QStringLiteral("run_id"),
                  provider.lastRunId() ? QJsonValue(*provider.lastRunId()) : QJsonValue());
    result.insert(QStringLiteral("planned"), summary.total - summary.inUse);
    result.insert(QStringLiteral("moved"), summary.moved);
    result.insert(QStringLiteral("failed"), summary.failed);
    result.insert(QStringLiteral("in_use"), summary.inUse);
    result.insert(QStringLiteral("stopped"), summary.stopped || summary.stopError.has_value());
    result.insert(QStringLiteral("categories"), categoriesOf(plan, provider.categoryStats()));
    result.insert(QStringLiteral("failures"), failures);
    result.insert(QStringLiteral("in_use_files"), QJsonArray::fromStringList(summary.inUseFiles));
    if (provider.removeEmptyFolders())
        result.insert(QStringLiteral("removed_folders"), summary.removedFolders);
    if (summary.identical > 0 || summary.trashed > 0) {
        QJsonArray identicalFiles;
        for (const UnmovedFile &file : summary.identicalFiles)
            identicalFiles.append(QJsonObject{{QStringLiteral("file"), file.fileName},
                                              {QStringLiteral("reason"), file.reason}});
        result.insert(QStringLiteral("identical"), summary.identical);
        result.insert(QStringLiteral("trashed"), summary.trashed);
        result.insert(QStringLiteral("identical_files"), identicalFiles);
    }
    if (summary.stopError)
        result.insert(QStringLiteral("error"), *summary.stopError);
    if (const std::optional<QString> &problem = provider.journalProblem())
        result.insert(QStringLiteral("journal_problem"), *problem);
}

// What a dry run would do.
void addPlan(QJsonObject &result, const QList<FileMoveOperation> &plan)
{
    QJsonArray inUseFiles;
    QJsonArray identicalFiles;
    for (const FileMoveOperation &entry : plan) {
        if (entry.isPartialDownload())
            inUseFiles.append(entry.fileName());
        else if (!entry.identicalTo().isEmpty())
            identicalFiles.append(QJsonObject{{QStringLiteral("file"), entry.fileName()},
                                              {QStringLiteral("identical_to"), entry.identicalTo()}});
    }
    if (!identicalFiles.isEmpty()) {
        result.insert(QStringLiteral("identical"), identicalFiles.size());
        result.insert(QStringLiteral("identical_files"), identicalFiles);
    }
    result.insert(QStringLiteral("planned"), plan.size() - inUseFiles.size() - identicalFiles.size());
    result.insert(QStringLiteral("in_use"), inUseFiles.size());
    result.insert(QStringLiteral("categories"), categoriesOf(plan, {}));
    result.insert(QStringLiteral("in_use_files"), inUseFiles);
}

// A plan that went into subfolders: each file, by its path from the folder, and where it goes, then
// the subfolders entered and skipped.
void addSubfolderPlan(QJsonObject &result, const QList<FileMoveOperation> &plan,
                      const SubfolderCounts &counts)
{
    QJsonArray files;
    for (const FileMoveOperation &entry : plan)
        files.append(QJsonObject{
            {QStringLiteral("file"), entry.fileName()},
            {QStringLiteral("destination"), entry.destinationFolder() + u'/' + entry.name().toString()}});
    QJsonObject skipped;
    for (int reason = 0; reason < skipReasonCount; ++reason) {
        static const std::array<const char *, skipReasonCount> keys{
            "destination", "hidden",   "project", "other_file_system",
            "link",        "excluded", "depth",   "unreadable"};
        skipped.insert(QLatin1String(keys[static_cast<std::size_t>(reason)]),
                       counts.skipped[static_cast<std::size_t>(reason)]);
    }
    result.insert(QStringLiteral("files"), files);
    result.insert(QStringLiteral("subfolders"), QJsonObject{{QStringLiteral("entered"), counts.entered},
                                                            {QStringLiteral("skipped"), skipped}});
}

void printSubfolderPlan(const QList<FileMoveOperation> &plan, const SubfolderCounts &counts)
{
    for (const FileMoveOperation &entry : plan)
        CommandOutput::printResult(
            QStringLiteral("%1 -> %2/%3").arg(entry.fileName(), entry.destinationFolder(), entry.name()));
    CommandOutput::printResult(SubfolderWalk::describe(counts));
}

// The runs and undos of the folder that a crash cut short and that no running program holds: a
// preview leaves them to the next real run or undo, and says so, on standard error and in `result`.
void tellUnfinished(const QString &folder, QJsonObject &result)
{
    const QString path = JournalLocation::defaultPath();
    if (!QFileInfo::exists(path))
        return;
    Journal journal(path);
    const std::optional<QList<JournalRun>> unfinished = journal.unfinishedRuns();
    journal.close();
    QJsonArray waiting;
    for (const JournalRun &run : unfinished.value_or(QList<JournalRun>())) {
        if (run.folder != folder || JournalLock::isHeld(path, run.owner))
            continue;
        const bool undo = run.undoState == JournalRun::UndoState::running;
        CommandOutput::printError(
            undo
                ? SortCommand::tr("The undo of run %1 was cut short: the next real run or undo finishes it")
                      .arg(run.id)
                : SortCommand::tr("Run %1 was cut short: the next real run or undo finishes it").arg(run.id));
        waiting.append(
            QJsonObject{{QStringLiteral("run_id"), run.id},
                        {QStringLiteral("what"), undo ? QStringLiteral("undo") : QStringLiteral("run")}});
    }
    result.insert(QStringLiteral("unfinished"), waiting);
}

// A sort that ends before its run: with --json, its object says why.
int endEarly(bool json, QJsonObject &result, int status, const QString &statusText, const QString &error)
{
    if (json) {
        result.insert(QStringLiteral("status"), statusText);
        result.insert(QStringLiteral("error"), error);
        CommandOutput::printJson(commandName, status, result);
    }
    return status;
}

// The exit status of a sort refused before it begins: a folder that is not there or not a folder,
// or a system folder for a real run; none when the sort may begin.
std::optional<int> refuse(const SortCommand::Options &options, const QString &folder, QJsonObject &result)
{
    if (const std::optional<QString> problem = FolderArgument::problem(folder)) {
        const int status =
            options.origin == RunOrigin::unattended && isAway(folder) ? exitSuccess : exitError;
        CommandOutput::printError(*problem);
        return endEarly(options.json, result, status, *problem, *problem);
    }
    if (options.dryRun || options.allowSystemFolder)
        return std::nullopt;
    if (const std::optional<QString> refusal = SystemFolders::refusal(folder)) {
        const QString line =
            SortCommand::tr("%1 (--allow-system-folder sorts it all the same)").arg(*refusal);
        CommandOutput::printError(line);
        return endEarly(options.json, result, exitError, *refusal, line);
    }
    return std::nullopt;
}

// The final status text, or the whole object.
void printOutcome(bool json, const SortingProvider &provider, const QList<FileMoveOperation> &plan,
                  bool ranForReal, int exitStatus, QJsonObject &result)
{
    if (!json) {
        CommandOutput::printResult(provider.statusMessage());
        return;
    }
    result.insert(QStringLiteral("status"), provider.statusMessage());
    if (provider.otherRunSorting())
        result.insert(QStringLiteral("error"), provider.statusMessage());
    else if (ranForReal)
        addRun(result, provider, plan);
    else
        addPlan(result, plan);
    CommandOutput::printJson(commandName, exitStatus, result);
}

} // namespace

QCoro::Task<int> SortCommand::run(Options options)
{
    StopSignals stopSignals;
    Answer answer;
    QCoro::Task<int> sorting = sort(std::move(options), stopSignals, answer);
    const int status = co_await sorting;
    // The provider has gone, and with it the worker that writes the journal's last words: the
    // program may now end as the signal asked.
    stopSignals.endAsReceived();
    // Gone too is the provider's hold on the folder, which the undo takes.
    co_return takeUp(answer, status);
}

QCoro::Task<int> SortCommand::sort(Options options, StopSignals &stopSignals, Answer &answer)
{
    const QString folder = FolderArgument::absolute(options.folder);
    QJsonObject result = emptyResult(folder, options.dryRun);
    if (const std::optional<int> refused = refuse(options, folder, result))
        co_return *refused;
    // The rule file as it stands now; a broken one sorts nothing rather than by half of it.
    QStringList ruleProblems;
    const std::shared_ptr<const RuleSet> rules = RulesCommand::load(options.rulesFile, ruleProblems);
    if (!rules)
        co_return endEarly(options.json, result, exitError, ruleProblems.first(), ruleProblems.join(u'\n'));

    SortingProviderServices services;
    services.ruleSet = rules;
    services.automaticSorting = false;
    services.previewOnly = options.dryRun;
    services.allowSystemFolder = options.allowSystemFolder;
    SortingProvider provider(services);
    provider.setSubfolderOptions(SubfolderArguments::merged(options.subfolders, rules->subfolders()));
    std::optional<ProgressBar> bar;
    if (CommandOutput::errorsGoToTerminal())
        showProgress(provider, bar);
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &provider, [&provider, &stopSignals] {
        // A real run ends after the file it is moving, with its files accounted for. Nothing else
        // (a scan, a dry run, a wait for another run) has moved anything: the program ends at once.
        if (provider.canStopSorting())
            provider.stopSorting();
        else
            stopSignals.endAsReceived();
    });
    // Before the scan, which then marks the copies for a dry run's count.
    provider.setIdenticalAction(options.identical);
    provider.setSelectedFolder(folder);
    // A real run first finishes an undo cut short by a crash, before anything is sorted; the files
    // it brings back are then planned like any others. A dry run leaves it waiting, and says so.
    while (provider.isScanning() || provider.isUndoing()) {
        NextChange change{provider};
        co_await change;
    }
    if (options.dryRun)
        tellUnfinished(folder, result);

    if (const std::optional<QString> &problem = provider.scanProblem()) {
        CommandOutput::printError(*problem);
        co_return endEarly(options.json, result, exitError, provider.statusMessage(), *problem);
    }

    QList<RulesCommand::FileExplanation> explanations;
    if (options.explain)
        explanations = RulesCommand::explain(*rules, folder, provider.useSmartPresets());
    if (options.explain && !options.json)
        RulesCommand::printExplanations(*rules, explanations);
    if (options.explain && options.json)
        result.insert(QStringLiteral("explain"), RulesCommand::explanationsJson(*rules, explanations));

    const QList<FileMoveOperation> plan = provider.previewFiles();
    const bool subfolders = provider.subfolderOptions().include;
    if (subfolders && options.dryRun && !options.json)
        printSubfolderPlan(plan, provider.subfolderCounts());
    if (subfolders && options.dryRun && options.json)
        addSubfolderPlan(result, plan, provider.subfolderCounts());
    provider.toggleDryRun(options.dryRun);
    co_await provider.sortFiles(options.origin, options.wait ? SortingProvider::OtherRuns::wait
                                                             : SortingProvider::OtherRuns::giveUp);
    if (bar)
        bar->clear();
    const bool ranForReal = !options.dryRun && !plan.isEmpty();
    const int exitStatus = reportEnd(provider, folder, ranForReal);
    printOutcome(options.json, provider, plan, ranForReal, exitStatus, result);
    QCoro::Task<Answer> telling = tellUnattended(options, provider, folder, ranForReal);
    answer = co_await telling;
    co_return exitStatus;
}

void SortCommand::showProgress(SortingProvider &provider, std::optional<ProgressBar> &bar)
{
    QObject::connect(&provider, &SortingProvider::changed, &provider, [&] {
        if (provider.isSorting() && provider.otherRunSorting()) {
            if (!bar)
                bar.emplace();
            bar->showText(provider.statusMessage());
        } else if (provider.isSorting() && !provider.isDryRun() && provider.runSummary().total > 0) {
            if (!bar)
                bar.emplace();
            bar->update(provider.runSummary().done, provider.runSummary().total);
        }
    });
}

int SortCommand::reportEnd(const SortingProvider &provider, const QString &folder, bool ranForReal)
{
    const SortRunSummary &summary = provider.runSummary();
    int exitStatus = exitSuccess;
    if (provider.otherRunSorting()) {
        CommandOutput::printError(tr("Another Tidora run is sorting %1").arg(folder));
        exitStatus = exitError;
    } else if (ranForReal && summary.stopError) {
        // A run refused before its first file says only why.
        CommandOutput::printError(
            summary.done == 0
                ? *summary.stopError
                : tr("Stopped after moving %1 files: %2").arg(summary.moved).arg(*summary.stopError));
        exitStatus = exitError;
    } else if (ranForReal && summary.failed > 0) {
        // Files in use stay for the next run, which is what the user wants of them: not a failure.
        exitStatus = exitSomeFailed;
    }
    // The files moved, but without a journal nothing can take them back: the user must know.
    if (const std::optional<QString> &problem = provider.journalProblem(); ranForReal && problem)
        CommandOutput::printError(*problem);
    return exitStatus;
}

QCoro::Task<SortCommand::Answer> SortCommand::tellUnattended(const Options &options,
                                                             const SortingProvider &provider,
                                                             const QString &folder, bool ranForReal)
{
    // An unattended run that moved or failed files tells the user. Where the notice can offer "Undo"
    // and "Show in history", the process waits a while for the answer; with --json, whose one object
    // is written already, it offers neither.
    const SortRunSummary &summary = provider.runSummary();
    const bool worthTelling = summary.moved > 0 || summary.failed > 0 || summary.stopError;
    const std::shared_ptr<Notifier> notifier =
        options.origin == RunOrigin::unattended && ranForReal && worthTelling ? Notifier::forThisSystem()
                                                                              : nullptr;
    if (!notifier)
        co_return Answer{};
    RunNotice notice = provider.lastRunNotice();
    notice.folder = folder;
    const std::optional<qint64> run = options.json ? std::nullopt : provider.lastRunId();
    notice.undoRunId = summary.moved > 0 ? run : std::nullopt;
    notice.historyRunId = run;
    QCoro::Task<> telling = notifier->notifyRun(std::move(notice));
    co_await telling;
    if (!run)
        co_return Answer{};
    QCoro::Task<NoticeAnswer::Choice> waiting = NoticeAnswer::wait(*notifier, *run, answerWait);
    co_return Answer{co_await waiting, *run};
}

bool SortCommand::openWindowAt(qint64 run)
{
    // The window, in a process of its own that outlives this one. Started by systemd, this run's
    // unit ends all its processes as it ends: the window then gets a scope of its own.
    QStringList command{QCoreApplication::applicationFilePath(), QStringLiteral("--show-run"),
                        QString::number(run)};
    const QString systemdRun = QStandardPaths::findExecutable(QStringLiteral("systemd-run"));
    if (qEnvironmentVariableIsSet("INVOCATION_ID") && !systemdRun.isEmpty())
        command = QStringList{systemdRun, QStringLiteral("--user"), QStringLiteral("--scope"),
                              QStringLiteral("--quiet"), QStringLiteral("--")} +
                  command;
    return QProcess::startDetached(command.front(), command.mid(1));
}

int SortCommand::takeUp(const Answer &answer, int sortStatus)
{
    switch (answer.choice) {
    case NoticeAnswer::Choice::undo: {
        UndoCommand::Options undo;
        undo.run = answer.run;
        const int undone = UndoCommand::run(undo);
        return undone == exitSuccess ? sortStatus : undone;
    }
    case NoticeAnswer::Choice::history:
        if (!openWindowAt(answer.run))
            CommandOutput::printError(
                tr("Cannot open the window: %1").arg(QCoreApplication::applicationFilePath()));
        break;
    case NoticeAnswer::Choice::none:
        break;
    }
    return sortStatus;
}
