#include "cli/command_line.h"

#include "cli/command_output.h"
#include "cli/exit_status.h"
#include "cli/history_command.h"
#include "cli/schedule_command.h"
#include "cli/sort_command.h"
#include "cli/undo_command.h"
#include "cli/watch_command.h"

#include <QCommandLineParser>
#include <QLocale>
#include <qcoro/qcorotask.h>

namespace {

const QString sortCommand = QStringLiteral("sort");
const QString historyCommand = QStringLiteral("history");
const QString undoCommand = QStringLiteral("undo");
const QString watchCommand = QStringLiteral("watch");

// Tells a usage error in one line, and where help is.
int usageError(const QString &error)
{
    CommandOutput::printError(CommandLine::tr("%1 (see tidora --help)").arg(error));
    return exitUsage;
}

} // namespace

int CommandLine::run(const QStringList &arguments)
{
    QCoreApplication::setApplicationName(QStringLiteral("tidora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIDORA_VERSION));
    // The same texts and number formats as the window, whatever the system's language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    QCommandLineParser parser;
    parser.setApplicationDescription(tr("Tidies a folder: moves its loose files into Pictures, Documents, "
                                        "Videos, Archives, Music, Code and Others.\n"
                                        "Without a command, opens the window."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 tr("sort: sorts a folder\nwatch: sorts a folder as files arrive in it\n"
                                    "history: lists the sort runs of the journal\n"
                                    "undo: takes a sort run back\n"
                                    "schedule, unschedule, schedules: sorts folders with Tidora closed"),
                                 QStringLiteral("<command> [options]"));
    // Parsed once to find the command, then again with the command's own options.
    parser.parse(arguments);
    const QStringList positional = parser.positionalArguments();
    const QString command = positional.value(0);
    if (ScheduleCommand::handles(command))
        return ScheduleCommand::run(command, arguments);

    if (command == sortCommand) {
        parser.clearPositionalArguments();
        parser.addPositionalArgument(sortCommand, tr("Sorts a folder"), sortCommand);
        parser.addPositionalArgument(QStringLiteral("folder"), tr("The folder to sort"));
        const QCommandLineOption dryRun(QStringLiteral("dry-run"),
                                        tr("Shows what would move, and moves nothing."));
        const QCommandLineOption json(QStringLiteral("json"), tr("Writes the result as one JSON object."));
        const QCommandLineOption automatic(QStringLiteral("automatic"),
                                           tr("Sorts as an automatic run: a file changed a moment ago stays "
                                              "where nothing can tell whether it is in use."));
        const QCommandLineOption noWait(QStringLiteral("no-wait"),
                                        tr("Ends at once when another run is sorting the folder."));
        const QCommandLineOption identical(
            QStringLiteral("identical"),
            tr("What becomes of a file that is the same as the one at its destination, or as the file "
               "whose name it numbers: keep-both (a numbered name, as always), skip (left in place) or "
               "trash (put in the Trash)."),
            QStringLiteral("action"), IdenticalActions::name(IdenticalAction::keepBoth));
        const QCommandLineOption allowSystemFolder(
            QStringLiteral("allow-system-folder"),
            tr("Sorts a folder of the system itself (/, /etc, /usr, /home, /tmp, ...) all the same, "
               "which a real run otherwise refuses."));
        parser.addOptions({dryRun, json, automatic, noWait, allowSystemFolder, identical});
        if (!parser.parse(arguments))
            return usageError(parser.errorText());
        if (parser.isSet(help)) {
            CommandOutput::printResult(parser.helpText().trimmed());
            return exitSuccess;
        }
        const QStringList folders = parser.positionalArguments().mid(1);
        if (folders.size() != 1)
            return usageError(folders.isEmpty() ? tr("sort needs a folder") : tr("sort takes one folder"));
        SortCommand::Options options;
        options.folder = folders.first();
        options.dryRun = parser.isSet(dryRun);
        options.json = parser.isSet(json);
        options.wait = !parser.isSet(noWait);
        options.allowSystemFolder = parser.isSet(allowSystemFolder);
        options.origin = parser.isSet(automatic) ? RunOrigin::unattended : RunOrigin::commandLine;
        const std::optional<IdenticalAction> action = IdenticalActions::fromName(parser.value(identical));
        if (!action)
            return usageError(tr("--identical takes keep-both, skip or trash"));
        options.identical = *action;
        return QCoro::waitFor(SortCommand::run(options));
    }

    if (command == watchCommand) {
        parser.clearPositionalArguments();
        parser.addPositionalArgument(watchCommand, tr("Sorts a folder as files arrive in it, until stopped"),
                                     watchCommand);
        parser.addPositionalArgument(QStringLiteral("folder"), tr("The folder to watch"));
        const QCommandLineOption untilIdle(QStringLiteral("until-idle"),
                                           tr("Ends once what arrived is sorted and nothing more changes."));
        parser.addOption(untilIdle);
        if (!parser.parse(arguments))
            return usageError(parser.errorText());
        if (parser.isSet(help)) {
            CommandOutput::printResult(parser.helpText().trimmed());
            return exitSuccess;
        }
        const QStringList folders = parser.positionalArguments().mid(1);
        if (folders.size() != 1)
            return usageError(folders.isEmpty() ? tr("watch needs a folder") : tr("watch takes one folder"));
        return QCoro::waitFor(WatchCommand::run({folders.first(), parser.isSet(untilIdle)}));
    }

    if (command == historyCommand) {
        parser.clearPositionalArguments();
        parser.addPositionalArgument(historyCommand, tr("Lists the sort runs, newest first"), historyCommand);
        const QCommandLineOption json(QStringLiteral("json"), tr("Writes the runs as one JSON object."));
        const QCommandLineOption limit(QStringLiteral("limit"),
                                       tr("Lists at most <n> runs (20 unless given)."), QStringLiteral("n"),
                                       QStringLiteral("20"));
        parser.addOptions({json, limit});
        if (!parser.parse(arguments))
            return usageError(parser.errorText());
        if (parser.isSet(help)) {
            CommandOutput::printResult(parser.helpText().trimmed());
            return exitSuccess;
        }
        if (parser.positionalArguments().size() != 1)
            return usageError(tr("history takes no arguments"));
        HistoryCommand::Options options;
        bool number = false;
        options.limit = parser.value(limit).toInt(&number);
        if (!number || options.limit < 1)
            return usageError(tr("--limit needs a number of runs, 1 or more"));
        options.json = parser.isSet(json);
        return HistoryCommand::run(options);
    }

    if (command == undoCommand) {
        parser.clearPositionalArguments();
        parser.addPositionalArgument(undoCommand, tr("Takes a sort run back"), undoCommand);
        parser.addPositionalArgument(
            QStringLiteral("run-id"),
            tr("The run to undo, as tidora history shows it (the last run unless given)"),
            QStringLiteral("[run-id]"));
        const QCommandLineOption json(QStringLiteral("json"), tr("Writes the result as one JSON object."));
        const QCommandLineOption noWait(QStringLiteral("no-wait"),
                                        tr("Ends at once when another run is sorting the folder."));
        parser.addOptions({json, noWait});
        if (!parser.parse(arguments))
            return usageError(parser.errorText());
        if (parser.isSet(help)) {
            CommandOutput::printResult(parser.helpText().trimmed());
            return exitSuccess;
        }
        const QStringList runs = parser.positionalArguments().mid(1);
        if (runs.size() > 1)
            return usageError(tr("undo takes one run"));
        UndoCommand::Options options;
        if (!runs.isEmpty()) {
            bool number = false;
            options.run = runs.first().toLongLong(&number);
            if (!number || *options.run < 1)
                return usageError(tr("not a run id: %1").arg(runs.first()));
        }
        options.json = parser.isSet(json);
        options.wait = !parser.isSet(noWait);
        return UndoCommand::run(options);
    }

    if (!parser.parse(arguments) && command.isEmpty())
        return usageError(parser.errorText());
    if (!command.isEmpty())
        return usageError(tr("unknown command: %1").arg(command));
    if (parser.isSet(version)) {
        CommandOutput::printResult(QStringLiteral("tidora ") + QCoreApplication::applicationVersion());
        return exitSuccess;
    }
    if (parser.isSet(help)) {
        CommandOutput::printResult(parser.helpText().trimmed());
        return exitSuccess;
    }
    return usageError(tr("no command given"));
}
