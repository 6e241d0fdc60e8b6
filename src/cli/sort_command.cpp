#include "cli/sort_command.h"

#include "cli/command_output.h"
#include "cli/exit_status.h"
#include "cli/progress_bar.h"
#include "cli/stop_signals.h"
#include "providers/sorting_provider.h"
#include "services/notifications/notifier.h"
#include "services/sorting/system_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <coroutine>
#include <optional>

namespace {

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

QJsonObject countsOf(const CategoryStats &stats)
{
    QJsonObject counts;
    for (const auto &[name, count] : stats)
        counts.insert(name, count);
    return counts;
}

// Per category, the files a dry run would move.
QJsonObject plannedCounts(const QList<FileMoveOperation> &plan)
{
    CategoryStats stats;
    for (const FileMoveOperation &entry : plan) {
        if (entry.isPartialDownload())
            continue;
        const QString &name = entry.category().displayName;
        const auto found = std::find_if(stats.begin(), stats.end(),
                                        [&](const auto &counted) { return counted.first == name; });
        if (found == stats.end())
            stats.append({name, 1});
        else
            ++found->second;
    }
    return countsOf(stats);
}

// What a real run did, with its number in the journal.
void addRun(QJsonObject &result, const SortingProvider &provider)
{
    const SortRunSummary &summary = provider.runSummary();
    QJsonArray failures;
    for (const UnmovedFile &file : summary.failures)
        failures.append(
            QJsonObject{{QStringLiteral("file"), file.fileName}, {QStringLiteral("reason"), file.reason}});
    result.insert(QStringLiteral("run_id"),
                  provider.lastRunId() ? QJsonValue(*provider.lastRunId()) : QJsonValue());
    result.insert(QStringLiteral("planned"), summary.total);
    result.insert(QStringLiteral("moved"), summary.moved);
    result.insert(QStringLiteral("failed"), summary.failed);
    result.insert(QStringLiteral("in_use"), summary.inUse);
    result.insert(QStringLiteral("categories"), countsOf(provider.categoryStats()));
    result.insert(QStringLiteral("failures"), failures);
    result.insert(QStringLiteral("in_use_files"), QJsonArray::fromStringList(summary.inUseFiles));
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
    for (const FileMoveOperation &entry : plan) {
        if (entry.isPartialDownload())
            inUseFiles.append(entry.fileName());
    }
    result.insert(QStringLiteral("planned"), plan.size() - inUseFiles.size());
    result.insert(QStringLiteral("in_use"), inUseFiles.size());
    result.insert(QStringLiteral("categories"), plannedCounts(plan));
    result.insert(QStringLiteral("in_use_files"), inUseFiles);
}

void printJson(const QJsonObject &object)
{
    CommandOutput::printResult(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

} // namespace

QCoro::Task<int> SortCommand::run(Options options)
{
    StopSignals stopSignals;
    QCoro::Task<int> sorting = sort(std::move(options), stopSignals);
    const int status = co_await sorting;
    // The provider has gone, and with it the worker that writes the journal's last words: the
    // program may now end as the signal asked.
    stopSignals.endAsReceived();
    co_return status;
}

QCoro::Task<int> SortCommand::sort(Options options, StopSignals &stopSignals)
{
    const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(options.folder));
    const QFileInfo info(folder);
    if (!info.exists()) {
        CommandOutput::printError(tr("Folder does not exist: %1").arg(folder));
        co_return exitError;
    }
    if (!info.isDir()) {
        CommandOutput::printError(tr("Not a folder: %1").arg(folder));
        co_return exitError;
    }

    if (!options.dryRun && !options.allowSystemFolder) {
        if (const std::optional<QString> refusal = SystemFolders::refusal(folder)) {
            CommandOutput::printError(tr("%1 (--allow-system-folder sorts it all the same)").arg(*refusal));
            co_return exitError;
        }
    }

    SortingProviderServices services;
    services.automaticSorting = false;
    services.allowSystemFolder = options.allowSystemFolder;
    SortingProvider provider(services);
    const bool atTerminal = CommandOutput::errorsGoToTerminal();
    std::optional<ProgressBar> bar;
    if (atTerminal) {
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

    QObject::connect(&stopSignals, &StopSignals::stopRequested, &provider, [&provider, &stopSignals] {
        // A real run ends after the file it is moving, with its files accounted for. Nothing else
        // (a scan, a dry run, a wait for another run) has moved anything: the program ends at once.
        if (provider.canStopSorting())
            provider.stopSorting();
        else
            stopSignals.endAsReceived();
    });
    provider.setSelectedFolder(folder);
    // An undo cut short by a crash is finished at start, before anything is sorted; the files it
    // brings back are then planned like any others.
    while (provider.isScanning() || provider.isUndoing()) {
        NextChange change{provider};
        co_await change;
    }

    QJsonObject result{{QStringLiteral("folder"), folder}, {QStringLiteral("dry_run"), options.dryRun}};
    if (const std::optional<QString> &problem = provider.scanProblem()) {
        CommandOutput::printError(*problem);
        if (options.json) {
            result.insert(QStringLiteral("status"), provider.statusMessage());
            result.insert(QStringLiteral("error"), *problem);
            printJson(result);
        }
        co_return exitError;
    }

    const QList<FileMoveOperation> plan = provider.previewFiles();
    provider.toggleDryRun(options.dryRun);
    provider.setIdenticalAction(options.identical);
    co_await provider.sortFiles(options.origin, options.wait ? SortingProvider::OtherRuns::wait
                                                             : SortingProvider::OtherRuns::giveUp);
    if (bar)
        bar->clear();

    const SortRunSummary &summary = provider.runSummary();
    const bool ranForReal = !options.dryRun && !plan.isEmpty();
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
        exitStatus = exitSomeFailed;
    }
    // The files moved, but without a journal nothing can take them back: the user must know.
    if (const std::optional<QString> &problem = provider.journalProblem(); ranForReal && problem)
        CommandOutput::printError(*problem);

    // An unattended run that moved or failed files tells the user; the notice offers no undo, as
    // this process is gone by the time anybody could choose it.
    const bool worthTelling = summary.moved > 0 || summary.failed > 0 || summary.stopError;
    if (options.origin == RunOrigin::unattended && ranForReal && worthTelling) {
        if (const std::shared_ptr<Notifier> notifier = Notifier::forThisSystem()) {
            QCoro::Task<> telling = notifier->notifyRun({folder, provider.statusMessage(), std::nullopt});
            co_await telling;
        }
    }

    if (!options.json) {
        CommandOutput::printResult(provider.statusMessage());
        co_return exitStatus;
    }
    result.insert(QStringLiteral("status"), provider.statusMessage());
    if (provider.otherRunSorting())
        result.insert(QStringLiteral("error"), provider.statusMessage());
    else if (ranForReal)
        addRun(result, provider);
    else
        addPlan(result, plan);
    printJson(result);
    co_return exitStatus;
}
