/*
 * Takes one journaled sort run back and tells the outcome as text or as a JSON object. run() finds
 * the journal, picks the run, takes the lock of that run's folder, hands the work to
 * UndoJob::undo() and passes the resulting counts and error to report(). Whatever stops it before
 * the undo begins leaves through cannotStart() instead. Both ways out build their object on
 * emptyResult(), so a reader of the JSON finds the same basic keys in either case.
 */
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
    // A file without an undo outcome gets no reason either, so it is missing from the failures
    // just like a restored one.
    case JournalFile::UndoOutcome::none:
    case JournalFile::UndoOutcome::restored:
        break;
    }
    return std::nullopt;
}

// Reads the outcomes back from the journal, so it has to be called after the undo and before the
// journal is closed. When the journal cannot give the files, the list is empty, which alone does
// not prove that nothing failed.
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

const QString commandName = QStringLiteral("undo");

// Every key an undo's object has, as an undo that did nothing would give them.
QJsonObject emptyResult(const std::optional<JournalRun> &run)
{
    // A default QJsonValue is null, which keeps the key in the object; an undefined value would
    // drop it.
    return QJsonObject{{QStringLiteral("run_id"), run ? QJsonValue(run->id) : QJsonValue()},
                       {QStringLiteral("folder"), run ? QJsonValue(run->folder) : QJsonValue()},
                       {QStringLiteral("status"), QString()},
                       {QStringLiteral("restored"), 0},
                       {QStringLiteral("failed"), 0},
                       {QStringLiteral("failures"), QJsonArray()}};
}

// An undo that could not begin: one line on standard error, and with --json the object too.
int cannotStart(const UndoCommand::Options &options, const std::optional<JournalRun> &run,
                const QString &error, const QString &status = QString())
{
    CommandOutput::printError(error);
    if (options.json) {
        QJsonObject result = emptyResult(run);
        // The status may be worded differently from the error: for a busy folder the error names
        // the folder and the status does not. Without a status of its own, the object repeats the
        // error, and the text output has only the error line.
        result.insert(QStringLiteral("status"), status.isEmpty() ? error : status);
        result.insert(QStringLiteral("error"), error);
        CommandOutput::printJson(commandName, exitError, result);
    } else if (!status.isEmpty()) {
        CommandOutput::printResult(status);
    }
    return exitError;
}

} // namespace

int UndoCommand::run(const Options &options)
{
    const QString path = options.journalPath.isEmpty() ? JournalLocation::defaultPath() : options.journalPath;
    // No journal yet: no run to undo, and none is made by looking.
    if (!QFileInfo::exists(path))
        return cannotStart(options, std::nullopt,
                           options.run ? tr("The journal holds no run %1").arg(*options.run)
                                       : tr("No sort runs yet"));
    const auto journal = std::make_shared<Journal>(path);
    std::optional<JournalRun> run;
    // Three cases leave this choice: a run was found, the journal is readable but empty, which
    // returns at once, or run is still unset because the lookup by id or the reading of the newest
    // gave nothing. The last case is reported below with the journal's own error.
    if (options.run) {
        run = journal->run(*options.run);
    } else if (const std::optional<QList<JournalRun>> newest = journal->runs(1);
               newest && !newest->isEmpty()) {
        run = newest->first();
    } else if (newest) {
        return cannotStart(options, std::nullopt, tr("No sort runs yet"));
    }
    if (!run)
        return cannotStart(options, std::nullopt, tr("Cannot undo: %1").arg(journal->lastError()));

    const bool atTerminal = CommandOutput::errorsGoToTerminal();
    std::optional<ProgressBar> bar;
    // The bar exists only when standard error is a terminal, so each later use has to check for it
    // first.
    if (atTerminal)
        bar.emplace();
    // A sort run of the folder in another program would sort the files back as they come.
    const QString lockFolder =
        options.lockFolder.isEmpty() ? FolderRunLock::defaultLockFolder() : options.lockFolder;
    // The attempt stays in this local variable until the function returns, so it outlives both the
    // undo and the report.
    FolderRunLock::Attempt lock = FolderRunLock::tryTake(run->folder, lockFolder);
    if (lock.busy && !options.wait)
        return cannotStart(options, run, tr("Another Tidora run is sorting %1").arg(run->folder),
                           tr("Another Tidora run is sorting this folder"));
    if (lock.busy && bar)
        bar->showText(tr("Another Tidora run is sorting this folder"));
    // Tries again every 200 ms, about five times a second, with no limit on the wait. Each try
    // replaces the attempt, so the loop ends as soon as one is not busy.
    while (lock.busy) {
        QThread::msleep(static_cast<unsigned long>(otherRunPoll.count()));
        lock = FolderRunLock::tryTake(run->folder, lockFolder);
    }
    // Checked after the loop so that a problem met by a later try is caught as well as one from
    // the first.
    if (lock.problem)
        return cannotStart(options, run, *lock.problem, tr("Error restoring files: %1").arg(*lock.problem));

    if (bar)
        bar->showText(tr("Restoring files..."));
    // Filled in by the undo through the pointer passed below; report() takes its counts from here,
    // while the callback only moves the bar.
    UndoJob::Progress progress;
    const auto shown = [&bar](const UndoJob::Progress &now) {
        if (bar)
            bar->update(now.done, now.total);
    };
    const std::optional<QString> error = UndoJob::undo(journal, std::make_shared<PosixFileSystem>(), run->id,
                                                       std::make_shared<SystemClock>(), shown, &progress);
    // The bar has to go before report() prints, or the status text would mix with it on the
    // terminal.
    if (bar)
        bar->clear();

    return UndoCommand::report(options, *journal, *run, progress, error);
}

// An error outranks the counts. Otherwise a single file not restored is enough for exitSomeFailed:
// 3 restored and 2 not gives "Restored 3 files, 2 failed", while 5 and 0 gives the success text.
int UndoCommand::report(const Options &options, Journal &journal, const JournalRun &run,
                        const UndoJob::Progress &progress, const std::optional<QString> &error)
{
    QString status;
    int exitStatus = exitSuccess;
    if (error) {
        status = tr("Error restoring files: %1").arg(*error);
        // The folder and the error go in with one arg() call, which fills both places in a single
        // pass; chained calls would take a "%3" within the folder's name for a placeholder.
        CommandOutput::printError(tr("Cannot undo run %1 of %2: %3").arg(run.id).arg(run.folder, *error));
        exitStatus = exitError;
    } else if (progress.notRestored > 0) {
        status = tr("Restored %1 files, %2 failed").arg(progress.restored).arg(progress.notRestored);
        exitStatus = exitSomeFailed;
    } else {
        status = tr("Successfully restored %1 files!").arg(progress.restored);
    }

    if (!options.json) {
        CommandOutput::printResult(status);
        journal.close();
        return exitStatus;
    }
    QJsonObject result = emptyResult(run);
    result.insert(QStringLiteral("status"), status);
    result.insert(QStringLiteral("restored"), progress.restored);
    result.insert(QStringLiteral("failed"), progress.notRestored);
    // This reads the journal, so it must stay ahead of the close() below.
    result.insert(QStringLiteral("failures"), failuresOf(journal, run.id));
    // Unlike the keys from emptyResult(), "error" is present only when there was one; the counts
    // are given even then.
    if (error)
        result.insert(QStringLiteral("error"), *error);
    journal.close();
    CommandOutput::printJson(commandName, exitStatus, result);
    return exitStatus;
}
