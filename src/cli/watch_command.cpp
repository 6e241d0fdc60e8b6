#include "cli/watch_command.h"

#include "cli/command_output.h"
#include "cli/exit_status.h"
#include "cli/folder_argument.h"
#include "cli/stop_signals.h"
#include "cli/subfolder_arguments.h"
#include "providers/sorting_provider.h"
#include "services/files/file_name_codec.h"
#include "services/files/inotify_folder_changes.h"
#include "services/next_signal.h"
#include "services/notifications/notifier.h"
#include "services/rules/rule_set.h"
#include "services/scheduling/folder_watch_job.h"
#include "services/sorting/system_folders.h"

#include <cerrno>
#include <sys/stat.h>

QCoro::Task<int> WatchCommand::run(Options options)
{
    StopSignals stopSignals;
    QCoro::Task<int> watching = watch(std::move(options), stopSignals);
    const int status = co_await watching;
    stopSignals.endAsReceived();
    co_return status;
}

QCoro::Task<int> WatchCommand::watch(Options options, StopSignals &stopSignals)
{
    const QString folder = FolderArgument::absolute(options.folder);
    if (const std::optional<QString> problem = FolderArgument::problem(folder)) {
        CommandOutput::printError(*problem);
        // Started by a change, a scheduled watch of a folder that has gone away (a card taken out)
        // has nothing to do: a line in the log, and no failed unit.
        struct stat status = {};
        const bool away = ::stat(FileNameCodec::encode(folder).constData(), &status) != 0 &&
                          (errno == ENOENT || errno == ENOTDIR);
        co_return options.untilIdle &&away ? exitSuccess : exitError;
    }
    if (const std::optional<QString> refusal = SystemFolders::refusal(folder);
        refusal && !options.allowSystemFolder) {
        CommandOutput::printError(tr("%1 (--allow-system-folder watches it all the same)").arg(*refusal));
        co_return exitError;
    }

    SortingProviderServices services;
    services.automaticSorting = false;
    services.notifier = Notifier::forThisSystem();
    services.allowSystemFolder = options.allowSystemFolder;
    SortingProvider provider(services);
    // The rule file's settings as they stand at the start; each run reads its rules afresh.
    const RuleSet::Loaded rules = RuleSet::load(RuleSet::userFilePath());
    provider.setSubfolderOptions(SubfolderArguments::merged(
        options.subfolders, rules.ruleSet ? rules.ruleSet->subfolders() : SubfolderOptions()));
    FolderWatchOptions watchOptions;
    watchOptions.origin = RunOrigin::unattended;
    // A notice's Undo needs this process; one that ends when idle is gone before anybody chooses it.
    watchOptions.offerUndo = !options.untilIdle;
    FolderWatchJob job(provider, folder, std::make_unique<InotifyFolderChanges>(), watchOptions);

    if (services.notifier && watchOptions.offerUndo)
        QObject::connect(services.notifier.get(), &Notifier::undoRequested, &job,
                         [&provider](qint64 run) { FolderWatchJob::undoWhenFree(provider, run); });
    int exitStatus = exitSuccess;
    QObject::connect(&job, &FolderWatchJob::runFinished, &job, [&] {
        const SortRunSummary &summary = provider.runSummary();
        if (summary.stopError)
            exitStatus = exitError;
        else if (summary.failed > 0 && exitStatus == exitSuccess)
            exitStatus = exitSomeFailed;
        CommandOutput::printResult(provider.statusMessage());
    });
    QObject::connect(&job, &FolderWatchJob::folderGone, &job, [&] {
        CommandOutput::printError(tr("The folder is gone; waiting for it to come back: %1").arg(folder));
    });
    bool stopping = false;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &job, [&] {
        stopping = true;
        job.cancel();
        // A run ends after the file it is moving, journaled; with none under way the program ends now.
        if (provider.canStopSorting())
            provider.stopSorting();
        else if (job.isIdle())
            stopSignals.endAsReceived();
    });

    provider.setIdenticalAction(options.identical);
    provider.setSelectedFolder(folder);
    // A run or an undo that a crash cut short is finished before anything is sorted.
    while (provider.isScanning() || provider.isUndoing())
        co_await NextSignal<SortingProvider>{provider, &SortingProvider::changed};
    job.start();
    while (!job.isIdle() || !(stopping || options.untilIdle))
        co_await NextSignal<FolderWatchJob>{job, &FolderWatchJob::idle};
    co_return exitStatus;
}
