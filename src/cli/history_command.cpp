/*
 * Reads past runs from the journal and prints them, as text lines or as one JSON object. run()
 * asks for options.limit runs, closes the journal, then puts each run through cutShort(), whose
 * answer decides whether work still marked as running is told as under way or as interrupted. The
 * text lines are made by originName() and outcomeText(), the JSON by jsonOf() with stateName() and
 * undoStateName(). A journal that does not exist counts as an empty history and succeeds, while
 * one that cannot be read ends with exitError in both forms.
 */
#include "cli/history_command.h"

#include "cli/command_output.h"
#include "cli/exit_status.h"
#include "services/journal/journal.h"
#include "services/journal/journal_location.h"
#include "services/journal/journal_lock.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString commandName = QStringLiteral("history");

// The text listing pads these words to 12 columns, which "command line" fills exactly; a longer
// word would push the rest of its line to the right.
QString originName(RunOrigin origin)
{
    switch (origin) {
    case RunOrigin::windowButton:
        return HistoryCommand::tr("window");
    case RunOrigin::windowAutomatic:
        return HistoryCommand::tr("automatic");
    case RunOrigin::commandLine:
        return HistoryCommand::tr("command line");
    case RunOrigin::unattended:
        return HistoryCommand::tr("unattended");
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so that a
    // compiler can warn when an origin is added without a word here.
    return {};
}

// A run whose program ended without finishing it, once no running program holds it: the next real
// run or undo (or the window's start) settles it.
bool cutShort(const JournalRun &run, const QString &journalPath)
{
    // A finished run whose undo is under way counts as unfinished too. The lock is looked up only
    // when the journal says that something is running, so settled runs cost no check.
    const bool unfinished =
        run.state == JournalRun::State::running || run.undoState == JournalRun::UndoState::running;
    return unfinished && !JournalLock::isHeld(journalPath, run.owner);
}

// Words for the JSON, fixed in every language. recoveryPending may be due to the undo alone, so it
// is looked at only for a running state: a finished run whose undo was cut short is "finished"
// here and "interrupted" in undoStateName().
QString stateName(const JournalRun &run, bool recoveryPending)
{
    switch (run.state) {
    case JournalRun::State::running:
        return recoveryPending ? QStringLiteral("interrupted") : QStringLiteral("running");
    case JournalRun::State::finished:
        return QStringLiteral("finished");
    case JournalRun::State::stopped:
        return QStringLiteral("stopped");
    case JournalRun::State::interrupted:
        return QStringLiteral("interrupted");
    }
    return {};
}

QString undoStateName(const JournalRun &run, bool recoveryPending)
{
    switch (run.undoState) {
    case JournalRun::UndoState::none:
        return QStringLiteral("none");
    case JournalRun::UndoState::running:
        return recoveryPending ? QStringLiteral("interrupted") : QStringLiteral("running");
    case JournalRun::UndoState::finished:
        return QStringLiteral("finished");
    }
    return {};
}

// What became of the run, as one phrase.
QString outcomeText(const JournalRun &run, bool recoveryPending)
{
    // The moved count is told even when it is zero, the others only when they are not: 5 moved,
    // none failed and 2 in use gives "5 moved, 2 in use left in place".
    QString text = run.failed > 0 ? HistoryCommand::tr("%1 moved, %2 failed").arg(run.moved).arg(run.failed)
                                  : HistoryCommand::tr("%1 moved").arg(run.moved);
    if (run.inUse > 0)
        text += HistoryCommand::tr(", %1 in use left in place").arg(run.inUse);
    // tr() takes the number for %n as an int, hence the cast, and picks the plural form by it.
    if (run.identical > 0)
        text += HistoryCommand::tr(", %n identical left in place", nullptr, static_cast<int>(run.identical));
    if (run.trashed > 0)
        text +=
            HistoryCommand::tr(", %n identical moved to the Trash", nullptr, static_cast<int>(run.trashed));
    if (run.removedFolders > 0)
        text += HistoryCommand::tr(", %n emptied subfolders removed", nullptr,
                                   static_cast<int>(run.removedFolders));
    switch (run.state) {
    case JournalRun::State::running:
        text += recoveryPending ? HistoryCommand::tr(", interrupted: the next real run or undo settles it")
                                : HistoryCommand::tr(", under way");
        break;
    case JournalRun::State::stopped:
        text += HistoryCommand::tr(", stopped: %1").arg(run.stopError);
        break;
    case JournalRun::State::interrupted:
        text += HistoryCommand::tr(", interrupted");
        break;
    case JournalRun::State::finished:
        break;
    }
    // isUndone() is asked first, so that one run is never called both undone and being undone.
    if (run.isUndone())
        text += HistoryCommand::tr(", undone");
    else if (run.undoState == JournalRun::UndoState::running)
        text += recoveryPending
                    ? HistoryCommand::tr(", undo cut short: the next real run or undo finishes it")
                    : HistoryCommand::tr(", being undone");
    return text;
}

QJsonObject jsonOf(const JournalRun &run, bool recoveryPending)
{
    QJsonArray categories;
    // Goes through all known categories rather than those the run counted, so that each run lists
    // the same entries in the same order. A category without a count in the run gets zeros, and
    // the iterator is read only when it was found.
    for (const FileCategoryConfig *category : FileCategoryConfig::allCategories()) {
        const auto count =
            std::find_if(run.categories.begin(), run.categories.end(),
                         [&](const auto &counted) { return counted.category == category->category; });
        const bool any = count != run.categories.end();
        categories.append(QJsonObject{{QStringLiteral("name"), category->displayName},
                                      {QStringLiteral("folder"), category->folderName},
                                      {QStringLiteral("moved"), any ? count->moved : 0},
                                      {QStringLiteral("failed"), any ? count->failed : 0},
                                      {QStringLiteral("in_use"), any ? count->inUse : 0},
                                      {QStringLiteral("identical"), any ? count->identical : 0},
                                      {QStringLiteral("trashed"), any ? count->trashed : 0}});
    }
    // An end time that is not valid and an empty stop error are written as null, so that a reader
    // can tell a missing value from an empty text. Times carry milliseconds here, while the text
    // listing stops at minutes.
    return QJsonObject{
        {QStringLiteral("id"), run.id},
        {QStringLiteral("folder"), run.folder},
        {QStringLiteral("origin"), originName(run.origin)},
        {QStringLiteral("automatic"), run.isAutomatic()},
        {QStringLiteral("started"), run.started.toString(Qt::ISODateWithMs)},
        {QStringLiteral("ended"),
         run.ended.isValid() ? QJsonValue(run.ended.toString(Qt::ISODateWithMs)) : QJsonValue()},
        {QStringLiteral("state"), stateName(run, recoveryPending)},
        {QStringLiteral("stopped"), run.state == JournalRun::State::stopped},
        {QStringLiteral("recovery_pending"), recoveryPending},
        {QStringLiteral("total"), run.total},
        {QStringLiteral("moved"), run.moved},
        {QStringLiteral("failed"), run.failed},
        {QStringLiteral("in_use"), run.inUse},
        {QStringLiteral("identical"), run.identical},
        {QStringLiteral("trashed"), run.trashed},
        {QStringLiteral("categories"), categories},
        {QStringLiteral("stop_error"), run.stopError.isEmpty() ? QJsonValue() : QJsonValue(run.stopError)},
        {QStringLiteral("complete"), run.complete},
        {QStringLiteral("undone"), run.isUndone()},
        {QStringLiteral("undo_state"), undoStateName(run, recoveryPending)},
        {QStringLiteral("restored"), run.restored},
        {QStringLiteral("not_restored"), run.notRestored},
        {QStringLiteral("removed_folders"), run.removedFolders},
    };
}

} // namespace

int HistoryCommand::run(const Options &options)
{
    const QString path = options.journalPath.isEmpty() ? JournalLocation::defaultPath() : options.journalPath;
    QList<JournalRun> runs;
    // No journal yet: no run has been made, and none is made by looking.
    if (QFileInfo::exists(path)) {
        Journal journal(path);
        const std::optional<QList<JournalRun>> read = journal.runs(options.limit);
        // The runs are in memory by now, so the journal does not stay open while the output is
        // written.
        journal.close();
        if (!read) {
            const QString error = tr("Cannot read the journal %1: %2").arg(path, journal.lastError());
            CommandOutput::printError(error);
            // The error goes to printError() in both forms. The JSON object adds an empty "runs"
            // list, so that a reader finds the same key as on success.
            if (options.json)
                CommandOutput::printJson(
                    commandName, exitError,
                    QJsonObject{{QStringLiteral("runs"), QJsonArray()}, {QStringLiteral("error"), error}});
            return exitError;
        }
        runs = *read;
    }

    // Comes before the test for an empty history: with JSON, no runs is an empty list and not a
    // sentence.
    if (options.json) {
        QJsonArray list;
        for (const JournalRun &run : runs)
            list.append(jsonOf(run, cutShort(run, path)));
        CommandOutput::printJson(commandName, exitSuccess, QJsonObject{{QStringLiteral("runs"), list}});
        return exitSuccess;
    }
    if (runs.isEmpty()) {
        CommandOutput::printResult(tr("No sort runs yet"));
        return exitSuccess;
    }
    for (const JournalRun &run : runs) {
        // All five values go into one arg() call, which fills the places in a single pass, so that
        // a folder or an error text containing "%1" is printed as it stands. The number is padded
        // to five columns: run 42 becomes "   42".
        CommandOutput::printResult(
            QStringLiteral("%1  %2  %3  %4  %5")
                .arg(QString::number(run.id).rightJustified(5),
                     run.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                     originName(run.origin).leftJustified(12), outcomeText(run, cutShort(run, path)),
                     run.folder));
    }
    return exitSuccess;
}
