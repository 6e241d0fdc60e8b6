#include "cli/undo_command.h"

#include "cli/command_output.h"
#include "cli/exit_status.h"
#include "cli/progress_bar.h"
#include "services/files/file_name_codec.h"
#include "services/files/posix_file_system.h"
#include "services/journal/journal.h"
#include "services/journal/journal_location.h"
#include "services/journal/undo_job.h"
#include "services/sorting/folder_run_lock.h"
#include "services/system_clock.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <chrono>

namespace {

// How often an undo that waits for a sort run of its folder looks whether that one has ended.
constexpr std::chrono::milliseconds otherRunPoll(200);

// Why a file of the run stayed where the run put it; none for a file the undo restored.
std::optional<QString> notRestoredReason(const JournalFile &file)
{
    switch (file.undo) {
    case JournalFile::UndoOutcome::vanished:
        return UndoCommand::tr("no longer there");
    case JournalFile::UndoOutcome::changed:
        return UndoCommand::tr("changed since the run");
    case JournalFile::UndoOutcome::failed:
        return file.undoReason;
    case JournalFile::UndoOutcome::none:
    case JournalFile::UndoOutcome::restored:
        break;
    }
    return std::nullopt;
}

QJsonArray failuresOf(Journal &journal, qint64 run)
{
    QJsonArray failures;
    const std::optional<Journal::RunFiles> files = journal.runFiles(run);
    if (!files)
        return failures;
    for (const JournalFile &file : files->files) {
        if (const std::optional<QString> reason = notRestoredReason(file))
            failures.append(QJsonObject{{QStringLiteral("file"), FileNameCodec::decode(file.name)},
                                        {QStringLiteral("reason"), *reason}});
    }
    return failures;
}

void printJson(const QJsonObject &object)
{
    CommandOutput::printResult(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

} // namespace

int UndoCommand::run(const Options &options)
{
    const QString path = options.journalPath.isEmpty() ? JournalLocation::defaultPath() : options.journalPath;
    // No journal yet: no run to undo, and none is made by looking.
    if (!QFileInfo::exists(path)) {
        CommandOutput::printError(options.run ? tr("The journal holds no run %1").arg(*options.run)
                                              : tr("No sort runs yet"));
        return exitError;
    }
    const auto journal = std::make_shared<Journal>(path);
    std::optional<JournalRun> run;
    if (options.run) {
        run = journal->run(*options.run);
    } else if (const std::optional<QList<JournalRun>> newest = journal->runs(1);
               newest && !newest->isEmpty()) {
        run = newest->first();
    } else if (newest) {
        CommandOutput::printError(tr("No sort runs yet"));
        return exitError;
    }
    if (!run) {
        CommandOutput::printError(tr("Cannot undo: %1").arg(journal->lastError()));
        return exitError;
    }

    const bool atTerminal = CommandOutput::errorsGoToTerminal();
    std::optional<ProgressBar> bar;
    if (atTerminal)
        bar.emplace();
    // A sort run of the folder in another program would sort the files back as they come.
    const QString lockFolder =
        options.lockFolder.isEmpty() ? FolderRunLock::defaultLockFolder() : options.lockFolder;
    FolderRunLock::Attempt lock = FolderRunLock::tryTake(run->folder, lockFolder);
    if (lock.busy && !options.wait) {
        const QString status = tr("Another Tidora run is sorting this folder");
        CommandOutput::printError(tr("Another Tidora run is sorting %1").arg(run->folder));
        if (options.json)
            printJson(QJsonObject{{QStringLiteral("run_id"), run->id},
                                  {QStringLiteral("folder"), run->folder},
                                  {QStringLiteral("status"), status},
                                  {QStringLiteral("error"), status}});
        else
            CommandOutput::printResult(status);
        return exitError;
    }
    if (lock.busy && bar)
        bar->showText(tr("Another Tidora run is sorting this folder"));
    while (lock.busy) {
        QThread::msleep(static_cast<unsigned long>(otherRunPoll.count()));
        lock = FolderRunLock::tryTake(run->folder, lockFolder);
    }
    if (lock.problem) {
        const QString status = tr("Error restoring files: %1").arg(*lock.problem);
        CommandOutput::printError(*lock.problem);
        if (options.json)
            printJson(QJsonObject{{QStringLiteral("run_id"), run->id},
                                  {QStringLiteral("folder"), run->folder},
                                  {QStringLiteral("status"), status},
                                  {QStringLiteral("error"), *lock.problem}});
        else
            CommandOutput::printResult(status);
        return exitError;
    }

    if (bar)
        bar->showText(tr("Restoring files..."));
    UndoJob::Progress progress;
    const auto report = [&bar](const UndoJob::Progress &now) {
        if (bar)
            bar->update(now.done, now.total);
    };
    const std::optional<QString> error = UndoJob::undo(journal, std::make_shared<PosixFileSystem>(), run->id,
                                                       std::make_shared<SystemClock>(), report, &progress);
    if (bar)
        bar->clear();

    QString status;
    int exitStatus = exitSuccess;
    if (error) {
        status = tr("Error restoring files: %1").arg(*error);
        CommandOutput::printError(tr("Cannot undo run %1 of %2: %3").arg(run->id).arg(run->folder, *error));
        exitStatus = exitError;
    } else if (progress.notRestored > 0) {
        status = tr("Restored %1 files, %2 failed").arg(progress.restored).arg(progress.notRestored);
        exitStatus = exitSomeFailed;
    } else {
        status = tr("Successfully restored %1 files!").arg(progress.restored);
    }

    if (!options.json) {
        CommandOutput::printResult(status);
        journal->close();
        return exitStatus;
    }
    QJsonObject result{{QStringLiteral("run_id"), run->id},
                       {QStringLiteral("folder"), run->folder},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("restored"), progress.restored},
                       {QStringLiteral("failed"), progress.notRestored},
                       {QStringLiteral("failures"), failuresOf(*journal, run->id)}};
    if (error)
        result.insert(QStringLiteral("error"), *error);
    journal->close();
    printJson(result);
    return exitStatus;
}
