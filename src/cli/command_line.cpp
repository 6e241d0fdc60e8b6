/*
 * Finds the command word in the arguments, reads that command's options and hands them, checked,
 * to the class that does the work, whose status is returned. One parser serves throughout:
 * CommandLine::run gives it the general options and parses once to learn the command, then a
 * function such as runSort adds the command's own options and parses again. Option values count
 * only after that second parse. The schedule commands are the exception and get the raw arguments
 * without the parser. A command line found wrong here ends in usageError before the command's
 * class is called. windowRun stands apart and reads its one option by hand.
 */
#include "cli/command_line.h"

#include "cli/command_output.h"
#include "cli/exit_status.h"
#include "cli/history_command.h"
#include "cli/rules_command.h"
#include "cli/schedule_command.h"
#include "cli/sort_command.h"
#include "cli/subfolder_arguments.h"
#include "cli/undo_command.h"
#include "cli/watch_command.h"

#include <QCommandLineParser>
#include <QLocale>
#include <QRegularExpression>
#include <limits>
#include <qcoro/qcorotask.h>

namespace {

// The same constant picks the command in CommandLine::run, stands in its help and fills the
// "command" key of a JSON error, so a name changed here changes in all three.
const QString sortCommand = QStringLiteral("sort");
const QString historyCommand = QStringLiteral("history");
const QString undoCommand = QStringLiteral("undo");
const QString watchCommand = QStringLiteral("watch");
const QString rulesCommand = QStringLiteral("rules");
// With its dashes, unlike the option names given to the parser, because it is compared with the
// raw arguments.
const QString jsonFlag = QStringLiteral("--json");

// Tells a usage error in one line, and where help is; with --json anywhere, as one object too.
int usageError(const QStringList &arguments, const QString &command, const QString &error,
               const QString &helpCommand = QString())
{
    // An empty helpCommand points to the general help, for errors met before any command is known;
    // otherwise the hint names the command's own help page.
    const QString line = helpCommand.isEmpty()
                             ? CommandLine::tr("%1 (see tidora --help)").arg(error)
                             : CommandLine::tr("%1 (see tidora %2 --help)").arg(error, helpCommand);
    CommandOutput::printError(line);
    // The raw arguments are searched, not the parser, since the parse may have failed or not have
    // happened yet: `tidora undo --json -5` is refused before parsing and still gets its JSON
    // object. mid(1) leaves out the program's name.
    if (arguments.mid(1).contains(jsonFlag))
        CommandOutput::printJson(command, exitUsage, QJsonObject{{QStringLiteral("error"), line}});
    return exitUsage;
}

// Parses the command's options; a status when the command line is wrong or asked for help only.
std::optional<int> parse(QCommandLineParser &parser, const QStringList &arguments, const QString &command)
{
    // The parse error is looked at first, so an unknown option beside --help is told as an error
    // and no help is shown.
    if (!parser.parse(arguments))
        return usageError(arguments, command, parser.errorText(), command);
    // Callers count their positional arguments only after this, so `tidora sort --help` prints
    // help and does not complain about the missing folder.
    if (const std::optional<QString> text = CommandOutput::helpOrVersion(parser)) {
        CommandOutput::printText(*text);
        return exitSuccess;
    }
    // No status means that the caller goes on with the parsed values; any status is to be returned
    // as it is.
    return std::nullopt;
}

// Fills SortCommand::Options from the parsed options and waits for the sort to end. The options
// must all be added before parse(), which fails on any it does not know.
int runSort(QCommandLineParser &parser, const QStringList &arguments)
{
    // Drops the general "<command>" from the help text, so that the help shows this command's own
    // arguments. The definitions serve the help alone: the parser does not enforce them, which is
    // why the folders are counted by hand below.
    parser.clearPositionalArguments();
    parser.addPositionalArgument(sortCommand, CommandLine::tr("Sorts a folder"), sortCommand);
    parser.addPositionalArgument(QStringLiteral("folder"), CommandLine::tr("The folder to sort"));
    const QCommandLineOption dryRun(
        QStringLiteral("dry-run"),
        CommandLine::tr(
            "Shows what would move, and moves nothing; a run or an undo cut short stays as it is."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  CommandLine::tr("Writes the result as one JSON object."));
    const QCommandLineOption automatic(
        QStringLiteral("automatic"), CommandLine::tr("Sorts as an automatic run: a file changed a moment ago "
                                                     "stays where nothing can tell whether it is in use."));
    const QCommandLineOption noWait(QStringLiteral("no-wait"),
                                    CommandLine::tr("Ends at once when another run is sorting the folder."));
    const QCommandLineOption allowSystemFolder(
        QStringLiteral("allow-system-folder"),
        CommandLine::tr("Sorts a folder of the system itself (/, /etc, /usr, /home, /tmp, ...) all the same, "
                        "which a real run otherwise refuses."));
    // The default is the name of keepBoth, so value() gives a valid action even when the option is
    // absent.
    const QCommandLineOption identical(
        QStringLiteral("identical"),
        CommandLine::tr("What becomes of a file that is the same as the one at its destination, or as the "
                        "file whose name it numbers: keep-both (a numbered name, as always), skip (left in "
                        "place) or trash (put in the Trash)."),
        QStringLiteral("action"), IdenticalActions::name(IdenticalAction::keepBoth));
    const QCommandLineOption rules(QStringLiteral("rules"),
                                   CommandLine::tr("Sorts by the rule file <file> instead of your own."),
                                   QStringLiteral("file"));
    const QCommandLineOption explain(
        QStringLiteral("explain"),
        CommandLine::tr("Tells for every file the rule that takes it, and which condition of each rule "
                        "above it failed."));
    parser.addOptions({dryRun, json, automatic, noWait, allowSystemFolder, rules, explain, identical});
    // Used in three steps around the parse: addTo before it, prepare on the arguments it is given,
    // and read once the values are there. Usage errors still get the arguments as they came.
    SubfolderArguments subfolders;
    subfolders.addTo(parser);
    if (const std::optional<int> ended = parse(parser, subfolders.prepare(arguments), sortCommand))
        return *ended;
    // The first positional argument is the command word itself. `tidora sort A B` gives sort, A,
    // B; without the first, two folders are left and the line is refused.
    const QStringList folders = parser.positionalArguments().mid(1);
    if (folders.size() != 1)
        return usageError(arguments, sortCommand,
                          folders.isEmpty() ? CommandLine::tr("sort needs a folder")
                                            : CommandLine::tr("sort takes one folder"),
                          sortCommand);
    SortCommand::Options options;
    options.folder = folders.first();
    options.dryRun = parser.isSet(dryRun);
    options.json = parser.isSet(json);
    // The option is the negative of the field: waiting is what happens unless --no-wait is given.
    options.wait = !parser.isSet(noWait);
    options.allowSystemFolder = parser.isSet(allowSystemFolder);
    // Empty when --rules is not given.
    options.rulesFile = parser.value(rules);
    options.explain = parser.isSet(explain);
    options.origin = parser.isSet(automatic) ? RunOrigin::unattended : RunOrigin::commandLine;
    // Only a word that names no action gives none here; a missing option arrives as the default's
    // name and passes the same check.
    const std::optional<IdenticalAction> action = IdenticalActions::fromName(parser.value(identical));
    if (!action)
        return usageError(arguments, sortCommand,
                          CommandLine::tr("--identical takes keep-both, skip or trash"), sortCommand);
    options.identical = *action;
    if (const std::optional<QString> error = subfolders.read(parser, options.subfolders))
        return usageError(arguments, sortCommand, *error, sortCommand);
    // SortCommand::run is a coroutine; waitFor runs an event loop until it has finished and gives
    // its result, so this function returns only when the sort is over.
    return QCoro::waitFor(SortCommand::run(options));
}

// Checks --limit in two steps, so that a number too large and a word that is no number each get a
// message of their own.
int runHistory(QCommandLineParser &parser, const QStringList &arguments)
{
    parser.clearPositionalArguments();
    parser.addPositionalArgument(historyCommand, CommandLine::tr("Lists the sort runs, newest first"),
                                 historyCommand);
    const QCommandLineOption json(QStringLiteral("json"),
                                  CommandLine::tr("Writes the runs as one JSON object."));
    // The default is text, as the parser holds all values, and goes through the same conversion
    // and checks as a given one.
    const QCommandLineOption limit(QStringLiteral("limit"),
                                   CommandLine::tr("Lists at most <n> runs (20 unless given)."),
                                   QStringLiteral("n"), QStringLiteral("20"));
    parser.addOptions({json, limit});
    if (const std::optional<int> ended = parse(parser, arguments, historyCommand))
        return *ended;
    // One is the command word alone; anything more is an argument that history does not take.
    if (parser.positionalArguments().size() != 1)
        return usageError(arguments, historyCommand, CommandLine::tr("history takes no arguments"),
                          historyCommand);
    HistoryCommand::Options options;
    bool number = false;
    const QString given = parser.value(limit);
    // Read wider than the int it ends in, so that 3000000000 is still seen as a number and told to
    // be above 2147483647. One too long even for 64 bits fails to convert and gets the message
    // further down.
    const qlonglong wide = given.toLongLong(&number);
    if (number && wide > std::numeric_limits<int>::max())
        return usageError(arguments, historyCommand,
                          CommandLine::tr("--limit %1 is too large (at most %2)")
                              .arg(given)
                              .arg(std::numeric_limits<int>::max()),
                          historyCommand);
    // Catches words such as "abc", whose conversion failed, as well as 0 and negative numbers.
    if (!number || wide < 1)
        return usageError(arguments, historyCommand,
                          CommandLine::tr("--limit needs a number of runs, 1 or more, not %1").arg(given),
                          historyCommand);
    // The checks above leave 1 to 2147483647, so the cast loses nothing.
    options.limit = static_cast<int>(wide);
    options.json = parser.isSet(json);
    return HistoryCommand::run(options);
}

// Takes at most one run id. Negative ids are caught before the parse and the rest after it, with
// the same message for both.
int runUndo(QCommandLineParser &parser, const QStringList &arguments)
{
    parser.clearPositionalArguments();
    parser.addPositionalArgument(undoCommand, CommandLine::tr("Takes a sort run back"), undoCommand);
    parser.addPositionalArgument(
        QStringLiteral("run-id"),
        CommandLine::tr("The run to undo, as tidora history shows it (the last run unless given)"),
        QStringLiteral("[run-id]"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  CommandLine::tr("Writes the result as one JSON object."));
    const QCommandLineOption noWait(QStringLiteral("no-wait"),
                                    CommandLine::tr("Ends at once when another run is sorting the folder."));
    parser.addOptions({json, noWait});
    // The parser would take "-5" for an option named 5.
    static const QRegularExpression negative(QStringLiteral("^-[0-9]+$"));
    // Must come before parse(), whose error would speak of an unknown option instead of a run id.
    // Only a dash followed by nothing but digits matches, so real options such as --json pass.
    for (const QString &argument : arguments.mid(1)) {
        if (negative.match(argument).hasMatch())
            return usageError(arguments, undoCommand,
                              CommandLine::tr("not a run id: %1 (run ids are 1 or more)").arg(argument),
                              undoCommand);
    }
    if (const std::optional<int> ended = parse(parser, arguments, undoCommand))
        return *ended;
    const QStringList runs = parser.positionalArguments().mid(1);
    if (runs.size() > 1)
        return usageError(arguments, undoCommand, CommandLine::tr("undo takes one run"), undoCommand);
    UndoCommand::Options options;
    // Without an id, options.run is left unset, which is how UndoCommand can tell "the last run"
    // from a run that was named.
    if (!runs.isEmpty()) {
        bool number = false;
        options.run = runs.first().toLongLong(&number);
        // "abc" and numbers beyond 64 bits fail to convert, and 0 is below the first id. The value
        // is already in options.run by then, but the options are dropped with the return.
        if (!number || *options.run < 1)
            return usageError(arguments, undoCommand,
                              CommandLine::tr("not a run id: %1 (run ids are 1 or more)").arg(runs.first()),
                              undoCommand);
    }
    options.json = parser.isSet(json);
    options.wait = !parser.isSet(noWait);
    return UndoCommand::run(options);
}

// Lists the rules, or with --check looks at one rule file; both go to RulesCommand::run, which is
// told by the flag which one is meant.
int runRules(QCommandLineParser &parser, const QStringList &arguments)
{
    parser.clearPositionalArguments();
    parser.addPositionalArgument(rulesCommand, CommandLine::tr("Lists the rules and categories in force"),
                                 rulesCommand);
    parser.addPositionalArgument(
        QStringLiteral("file"),
        CommandLine::tr("With --check, the rule file to check (your own unless given)"),
        QStringLiteral("[file]"));
    const QCommandLineOption check(
        QStringLiteral("check"),
        CommandLine::tr("Checks a rule file and tells each problem as FILE:LINE: message."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  CommandLine::tr("Writes the result as one JSON object."));
    parser.addOptions({check, json});
    if (const std::optional<int> ended = parse(parser, arguments, rulesCommand))
        return *ended;
    const QStringList files = parser.positionalArguments().mid(1);
    // Two cases in one: more than one file, or a file without --check. `tidora rules my.rules` is
    // refused, while `tidora rules --check` with no file goes through.
    if (files.size() > 1 || (!files.isEmpty() && !parser.isSet(check)))
        return usageError(arguments, rulesCommand, CommandLine::tr("rules takes a file with --check only"),
                          rulesCommand);
    // value(0) gives an empty string when the list is empty, where first() would not be allowed.
    // The braces fill the fields by position: file, check, json.
    return RulesCommand::run({files.value(0), parser.isSet(check), parser.isSet(json)});
}

// Built like runSort, with the same folder count, --identical check and three subfolder steps, but
// with no dry run and no rule file option added here.
int runWatch(QCommandLineParser &parser, const QStringList &arguments)
{
    parser.clearPositionalArguments();
    parser.addPositionalArgument(
        watchCommand, CommandLine::tr("Sorts a folder as files arrive in it, until stopped"), watchCommand);
    parser.addPositionalArgument(QStringLiteral("folder"), CommandLine::tr("The folder to watch"));
    const QCommandLineOption untilIdle(
        QStringLiteral("until-idle"),
        CommandLine::tr("Ends once what arrived is sorted and nothing more changes."));
    const QCommandLineOption allowSystemFolder(
        QStringLiteral("allow-system-folder"),
        CommandLine::tr("Watches a folder of the system itself (/, /etc, /usr, /home, /tmp, ...) all the "
                        "same, which it otherwise refuses."));
    const QCommandLineOption identical(
        QStringLiteral("identical"),
        CommandLine::tr("What becomes of a file that is the same as the one at its destination, or as the "
                        "file whose name it numbers: keep-both (a numbered name, as always), skip (left in "
                        "place) or trash (put in the Trash)."),
        QStringLiteral("action"), IdenticalActions::name(IdenticalAction::keepBoth));
    parser.addOptions({untilIdle, allowSystemFolder, identical});
    SubfolderArguments subfolders;
    subfolders.addTo(parser);
    if (const std::optional<int> ended = parse(parser, subfolders.prepare(arguments), watchCommand))
        return *ended;
    const QStringList folders = parser.positionalArguments().mid(1);
    if (folders.size() != 1)
        return usageError(arguments, watchCommand,
                          folders.isEmpty() ? CommandLine::tr("watch needs a folder")
                                            : CommandLine::tr("watch takes one folder"),
                          watchCommand);
    // Checked before the watch starts, so that a misspelt action ends the command at once and not
    // when the first identical file turns up.
    const std::optional<IdenticalAction> action = IdenticalActions::fromName(parser.value(identical));
    if (!action)
        return usageError(arguments, watchCommand,
                          CommandLine::tr("--identical takes keep-both, skip or trash"), watchCommand);
    // The braces fill the first three fields by position: folder, until idle, allow system folder.
    // The two flags are both bool, so swapping them would compile without a word.
    WatchCommand::Options options{folders.first(), parser.isSet(untilIdle), parser.isSet(allowSystemFolder)};
    options.identical = *action;
    if (const std::optional<QString> error = subfolders.read(parser, options.subfolders))
        return usageError(arguments, watchCommand, *error, watchCommand);
    // Blocks in an event loop until the watch ends, which without --until-idle is when it is
    // stopped.
    return QCoro::waitFor(WatchCommand::run(options));
}

} // namespace

// Each branch returns, so exactly one command runs. Whatever reaches the end named no command, and
// is either a request for help or the version, or a usage error.
int CommandLine::run(const QStringList &arguments)
{
    // Set before anything is printed, because the JSON objects and --version read the version back
    // from QCoreApplication.
    QCoreApplication::setApplicationName(QStringLiteral("tidora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIDORA_VERSION));
    // The same texts and number formats as the window, whatever the system's language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    QCommandLineParser parser;
    parser.setApplicationDescription(tr("Tidies a folder: moves its loose files into Pictures, Documents, "
                                        "Videos, Archives, Music, Code and Others.\n"
                                        "Without a command, opens the window."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 tr("sort: sorts a folder\nwatch: sorts a folder as files arrive in it\n"
                                    "rules: lists your rules, or checks a rule file\n"
                                    "history: lists the sort runs of the journal\n"
                                    "undo: takes a sort run back\n"
                                    "schedule, unschedule, schedules: sorts folders with Tidora closed"),
                                 QStringLiteral("<command> [options]"));
    // Declared with a value, so that the number in `--show-run 5` is taken as the option's and not
    // as a command named 5.
    const QCommandLineOption showRun(QStringLiteral("show-run"),
                                     tr("Opens the window with the history at run <run>."),
                                     QStringLiteral("run"));
    parser.addOption(showRun);
    // Parsed once to find the command, then again with the command's own options.
    parser.parse(arguments);
    // The result of the first parse is ignored, since the command's own options are still unknown
    // to it. In `tidora history --limit 5` the parser does not know --limit and takes 5 for a
    // positional argument, but history still comes first. value(0) is empty when there is none.
    const QString command = parser.positionalArguments().value(0);
    if (ScheduleCommand::handles(command))
        return ScheduleCommand::run(command, arguments);
    if (command == sortCommand)
        return runSort(parser, arguments);
    if (command == historyCommand)
        return runHistory(parser, arguments);
    if (command == rulesCommand)
        return runRules(parser, arguments);
    if (command == undoCommand)
        return runUndo(parser, arguments);
    if (command == watchCommand)
        return runWatch(parser, arguments);

    // Comes before the second parse, so that `tidora srot --dry-run` is told about srot and not
    // about the option. The empty command name becomes null in the JSON object.
    if (!command.isEmpty())
        return usageError(arguments, QString(), tr("unknown command: %1").arg(command));
    // The same parse as before, but now its failure counts: with no command there are no further
    // options to add.
    if (!parser.parse(arguments))
        return usageError(arguments, QString(), parser.errorText());
    if (const std::optional<QString> text = CommandOutput::helpOrVersion(parser)) {
        CommandOutput::printText(*text);
        return exitSuccess;
    }
    // This function never opens the window, so --show-run is an error here whatever its value;
    // windowRun is what reads the valid form.
    if (parser.isSet(showRun))
        return usageError(arguments, QString(), tr("--show-run takes the number of a run"));
    return usageError(arguments, QString(), tr("no command given"));
}

// Accepts exactly two spellings, `--show-run 12` and `--show-run=12`, with nothing else beside
// them. Anything more, less or different gives none and no error message.
std::optional<qint64> CommandLine::windowRun(const QStringList &arguments)
{
    QStringList words = arguments.mid(1);
    // Brings the second spelling into the form of the first: `--show-run=12` becomes two words.
    // `--show-run=1=2` becomes three and fails the count that follows.
    if (words.size() == 1 && words.front().startsWith(QStringLiteral("--show-run=")))
        words = words.front().split(QLatin1Char('='));
    if (words.size() != 2 || words.front() != QStringLiteral("--show-run"))
        return std::nullopt;
    bool isNumber = false;
    const qint64 run = words.back().toLongLong(&isNumber);
    // An empty value, a word, 0 and a negative number all give none, as run ids start at 1.
    return isNumber && run > 0 ? std::optional(run) : std::nullopt;
}
