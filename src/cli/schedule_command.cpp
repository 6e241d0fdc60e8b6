/*
 * Schedules folders to be sorted by the system's scheduler, takes them off it and lists them.
 * run() builds a parser for the command at hand, turns away wrong usage through usageError()
 * before it asks for a scheduler, and then calls list(), remove() or install() on the
 * SystemSchedule. Each of these calls is waited for on the spot, so run() returns only when its
 * answer is in. report() turns the outcome of a change into output and an exit status, and
 * printList() writes the list.
 */
#include "cli/schedule_command.h"

#include "cli/command_output.h"
#include "cli/exit_status.h"
#include "cli/folder_argument.h"
#include "cli/subfolder_arguments.h"
#include "services/scheduling/system_schedule.h"
#include "services/sorting/system_folders.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>
#include <variant>

namespace {

const QString scheduleName = QStringLiteral("schedule");
const QString unscheduleName = QStringLiteral("unschedule");
const QString schedulesName = QStringLiteral("schedules");

int usageError(const QString &command, const QStringList &arguments, const QString &error)
{
    const QString line = ScheduleCommand::tr("%1 (see tidora %2 --help)").arg(error, command);
    CommandOutput::printError(line);
    // The raw words are searched, because this is also called when parsing has failed and the
    // parser's view of the options may be incomplete. The first word is skipped, as the parser
    // takes it for the program's name.
    if (arguments.mid(1).contains(QStringLiteral("--json")))
        CommandOutput::printJson(command, exitUsage, QJsonObject{{QStringLiteral("error"), line}});
    return exitUsage;
}

// The words of --every, one per trigger.
const QList<QPair<QString, ScheduleTrigger>> everyWords{
    {QStringLiteral("hour"), ScheduleTrigger::hourly},
    {QStringLiteral("day"), ScheduleTrigger::daily},
    {QStringLiteral("week"), ScheduleTrigger::weekly},
    {QStringLiteral("login"), ScheduleTrigger::atLogin},
    {QStringLiteral("change"), ScheduleTrigger::onChange}};

// "failed" is also the answer for a value outside the enumeration, so that an unknown outcome is
// not told as a success.
QString outcomeName(ScheduleChange::Outcome outcome)
{
    switch (outcome) {
    case ScheduleChange::Outcome::done:
        return QStringLiteral("done");
    case ScheduleChange::Outcome::filesOnly:
        return QStringLiteral("files_only");
    case ScheduleChange::Outcome::failed:
        break;
    }
    return QStringLiteral("failed");
}

// Gives 0 for done, 1 for filesOnly and 2 for failed. With JSON only the success text gives way to
// the object; errors still go to printError(). A missing trigger or action for identical files is
// written as null.
int report(const QString &command, const QString &folder, std::optional<ScheduleTrigger> trigger,
           const ScheduleChange &change, bool json, std::optional<IdenticalAction> identical = std::nullopt)
{
    // Starts as an error, so that only an outcome named below can lower it.
    int status = exitError;
    switch (change.outcome) {
    case ScheduleChange::Outcome::done:
        if (!json)
            CommandOutput::printResult(change.message);
        status = exitSuccess;
        break;
    case ScheduleChange::Outcome::filesOnly:
        // This message can have several lines, and each is printed as an error of its own.
        for (const QString &line : change.message.split(QLatin1Char('\n')))
            CommandOutput::printError(line);
        status = exitSomeFailed;
        break;
    case ScheduleChange::Outcome::failed:
        CommandOutput::printError(change.message);
        break;
    }
    // "error" is filled only for status 2. After filesOnly it is null, and the text is found in
    // "message" alone.
    if (json)
        CommandOutput::printJson(
            command, status,
            QJsonObject{
                {QStringLiteral("folder"), folder},
                {QStringLiteral("trigger"),
                 trigger ? QJsonValue(ScheduleTriggers::name(*trigger)) : QJsonValue()},
                {QStringLiteral("identical"),
                 identical ? QJsonValue(IdenticalActions::name(*identical)) : QJsonValue()},
                {QStringLiteral("outcome"), outcomeName(change.outcome)},
                {QStringLiteral("message"), change.message},
                {QStringLiteral("error"), status == exitError ? QJsonValue(change.message) : QJsonValue()}});
    return status;
}

QString stateName(FolderSchedule::State state)
{
    switch (state) {
    case FolderSchedule::State::waiting:
        return QStringLiteral("waiting");
    case FolderSchedule::State::disabled:
        return QStringLiteral("disabled");
    case FolderSchedule::State::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

void printList(const QList<FolderSchedule> &schedules, bool json)
{
    if (json) {
        QJsonArray array;
        for (const FolderSchedule &schedule : schedules) {
            // The next run is given in UTC here, so that it reads the same in any time zone; the
            // text lines below use local time.
            array.append(QJsonObject{
                {QStringLiteral("folder"), schedule.folder},
                {QStringLiteral("trigger"), ScheduleTriggers::name(schedule.trigger)},
                {QStringLiteral("identical"), IdenticalActions::name(schedule.identical)},
                {QStringLiteral("state"), stateName(schedule.state)},
                {QStringLiteral("next_run"), schedule.nextRun
                                                 ? QJsonValue(schedule.nextRun->toUTC().toString(Qt::ISODate))
                                                 : QJsonValue()},
            });
        }
        CommandOutput::printJson(schedulesName, exitSuccess,
                                 QJsonObject{{QStringLiteral("schedules"), array}});
        return;
    }
    if (schedules.isEmpty()) {
        CommandOutput::printResult(ScheduleCommand::tr("No folder is scheduled"));
        return;
    }
    for (const FolderSchedule &schedule : schedules) {
        // A known next run is shown whatever the state. A waiting schedule without one leaves this
        // column blank.
        QString when;
        if (schedule.nextRun)
            when = ScheduleCommand::tr("next run %1")
                       .arg(QLocale().toString(schedule.nextRun->toLocalTime(),
                                               QStringLiteral("yyyy-MM-dd HH:mm")));
        else if (schedule.state == FolderSchedule::State::disabled)
            when = ScheduleCommand::tr("switched off");
        else if (schedule.state == FolderSchedule::State::unknown)
            when = ScheduleCommand::tr("scheduler not reachable");
        // Said only where it is not the default, so that the lines stay as they were for the others.
        const QString identical = schedule.identical == IdenticalAction::keepBoth
                                      ? QString()
                                      : ScheduleCommand::tr("  (identical files: %1)")
                                            .arg(IdenticalActions::name(schedule.identical));
        // Negative widths pad on the right. "next run 2030-01-02 03:04" has 25 characters and so
        // fits its 26 columns. The folder goes in last, in one call with the text after it, so
        // that a "%1" in its name is not taken for a place to fill.
        CommandOutput::printResult(QStringLiteral("%1  %2  %3%4")
                                       .arg(ScheduleTriggers::name(schedule.trigger), -9)
                                       .arg(when, -26)
                                       .arg(schedule.folder, identical));
    }
}

} // namespace

bool ScheduleCommand::handles(const QString &command)
{
    return command == scheduleName || command == unscheduleName || command == schedulesName;
}

int ScheduleCommand::run(const QString &command, const QStringList &arguments,
                         std::shared_ptr<SystemSchedule> schedule)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    // The command is itself the first positional argument, so folders are counted from the second
    // one on.
    parser.addPositionalArgument(command, QString(), command);
    QList<QPair<QCommandLineOption, ScheduleTrigger>> triggers;
    const QCommandLineOption json(QStringLiteral("json"), tr("Writes the outcome as one JSON object."));
    const QCommandLineOption every(QStringLiteral("every"),
                                   tr("The same as the options above: hour, day, week, login or change."),
                                   QStringLiteral("when"));
    const QCommandLineOption allowSystemFolder(
        QStringLiteral("allow-system-folder"),
        tr("Schedules a folder of the system itself (/, /etc, /usr, /home, /tmp, ...) all the same: its "
           "runs sort it, which they otherwise refuse."));
    const QCommandLineOption identical(
        QStringLiteral("identical"),
        tr("What its runs do with a file that is the same as the one at its destination: keep-both (a "
           "numbered name, as always), skip (left in place) or trash (put in the Trash)."),
        QStringLiteral("action"), IdenticalActions::name(IdenticalAction::keepBoth));
    // Has to come before parse(), which must know the triggers' options, and before the options
    // added below: help lists options in the order they were added, and the text of --every speaks
    // of "the options above".
    describe(parser, command, triggers);
    parser.addOption(json);
    SubfolderArguments subfolders;
    // The other two commands do not get these options, so the parser refuses them there instead of
    // letting them pass without effect.
    if (command == scheduleName) {
        parser.addOptions({every, allowSystemFolder, identical});
        subfolders.addTo(parser);
    }
    if (!parser.parse(command == scheduleName ? subfolders.prepare(arguments) : arguments))
        return usageError(command, arguments, parser.errorText());
    // Answered before the folders are counted, so that help can be asked for without naming one.
    if (const std::optional<QString> text = CommandOutput::helpOrVersion(parser)) {
        CommandOutput::printText(*text);
        return exitSuccess;
    }
    const QStringList folders = parser.positionalArguments().mid(1);
    if (command == schedulesName && !folders.isEmpty())
        return usageError(command, arguments, tr("schedules takes no folder"));
    // folders.front() below relies on this: past this point, schedule and unschedule have exactly
    // one folder.
    if (command != schedulesName && folders.size() != 1)
        return usageError(command, arguments,
                          folders.isEmpty() ? tr("%1 needs a folder").arg(command)
                                            : tr("%1 takes one folder").arg(command));
    std::optional<ScheduleTrigger> chosen;
    std::optional<IdenticalAction> identicalAction;
    if (command == scheduleName) {
        // The variant holds either the trigger or the text of what is wrong, and get_if() gives
        // null when it holds the trigger.
        const std::variant<ScheduleTrigger, QString> choice = chosenTrigger(parser, triggers, every);
        if (const QString *error = std::get_if<QString>(&choice))
            return usageError(command, arguments, *error);
        chosen = std::get<ScheduleTrigger>(choice);
        // Without the option, the parser gives its default, keep-both, so an empty result means
        // that a word was typed which names no action.
        identicalAction = IdenticalActions::fromName(parser.value(identical));
        if (!identicalAction)
            return usageError(command, arguments, tr("--identical takes keep-both, skip or trash"));
        // Read only to find wrong subfolder options now, while the user is there to see the error.
        // What install() gets is the list from words() further down, not these values.
        SubfolderOptions checked;
        if (const std::optional<QString> error = subfolders.read(parser, checked))
            return usageError(command, arguments, *error);
    }

    const bool asJson = parser.isSet(json);
    // A schedule passed in by the caller is used as it is; the system's own is looked for only
    // when there is none.
    if (!schedule)
        schedule = SystemSchedule::forThisSystem();
    // The folder has not been made absolute yet, so the report carries an empty one.
    if (!schedule)
        return report(
            command, QString(), chosen,
            {ScheduleChange::Outcome::failed, tr("This system has no scheduler that Tidora can use")},
            asJson);
    if (command == schedulesName) {
        printList(QCoro::waitFor(schedule->list()), asJson);
        return exitSuccess;
    }
    const QString folder = FolderArgument::absolute(folders.front());
    // Comes before the checks on the folder, so that the schedule of a folder deleted in the
    // meantime can still be removed. No trigger was chosen for this command, and the report says
    // null for it.
    if (command == unscheduleName)
        return report(command, folder, chosen, QCoro::waitFor(schedule->remove(folder)), asJson);
    if (const std::optional<QString> problem = FolderArgument::problem(folder))
        return report(command, folder, chosen, {ScheduleChange::Outcome::failed, *problem}, asJson,
                      identicalAction);
    // The permission counts twice: it overrides the refusal here, and it is handed to install(),
    // because the scheduled runs refuse such a folder as well unless they are told otherwise.
    const bool allowed = parser.isSet(allowSystemFolder);
    if (const std::optional<QString> refusal = SystemFolders::refusal(folder); refusal && !allowed)
        return report(command, folder, chosen,
                      {ScheduleChange::Outcome::failed,
                       tr("%1 (--allow-system-folder schedules it all the same)").arg(*refusal)},
                      asJson, identicalAction);
    QStringList options = subfolders.words(parser);
    // Only schedule gets this far, with both the action and the trigger set above, so both can be
    // dereferenced. When identicalOption() gives nothing, the list stays as it is.
    if (const std::optional<QString> option = ScheduleTriggers::identicalOption(*identicalAction))
        options.append(*option);
    return report(command, folder, chosen,
                  QCoro::waitFor(schedule->install(folder, *chosen, allowed, options)), asJson,
                  identicalAction);
}

// Only the schedule command fills `triggers`; the other two return early and leave it empty.
void ScheduleCommand::describe(QCommandLineParser &parser, const QString &command,
                               QList<QPair<QCommandLineOption, ScheduleTrigger>> &triggers)
{
    if (command == unscheduleName) {
        parser.setApplicationDescription(tr("Stops sorting a folder with Tidora closed."));
        parser.addPositionalArgument(QStringLiteral("folder"), tr("The scheduled folder"));
        return;
    }
    if (command == schedulesName) {
        parser.setApplicationDescription(tr("Lists the scheduled folders, with their next run where the "
                                            "system's scheduler tells it."));
        return;
    }
    parser.setApplicationDescription(
        tr("Sorts a folder with Tidora closed, on the system's own scheduler: systemd's user manager "
           "or launchd. A folder has one schedule; a new one replaces it."));
    parser.addPositionalArgument(QStringLiteral("folder"), tr("The folder to keep sorted"));
    const QList<QPair<ScheduleTrigger, QString>> described{
        {ScheduleTrigger::hourly, tr("Every hour.")},
        {ScheduleTrigger::daily,
         tr("Every day; a run missed while the computer was off comes at its next start.")},
        {ScheduleTrigger::weekly,
         tr("Every week; a run missed while the computer was off comes at its next start.")},
        {ScheduleTrigger::atLogin, tr("At each login.")},
        {ScheduleTrigger::onChange, tr("When files arrive, once they have settled for a while.")}};
    // Each option is kept beside its trigger, so that chosenTrigger() can ask the parser about the
    // very options that were added. Their names come from ScheduleTriggers::name(), the same words
    // that the reports and lists show.
    for (const auto &[trigger, description] : described) {
        triggers.append({QCommandLineOption(ScheduleTriggers::name(trigger), description), trigger});
        parser.addOption(triggers.back().first);
    }
}

// Gathers the single options and the words of --every in one list, so that they count together.
// "--daily --every week" makes two and is refused, and so is "--daily --every day", though both
// mean the same. Repeating --daily counts once, since isSet() only says whether it was given,
// while values() returns every word of a repeated --every.
std::variant<ScheduleTrigger, QString>
ScheduleCommand::chosenTrigger(const QCommandLineParser &parser,
                               const QList<QPair<QCommandLineOption, ScheduleTrigger>> &triggers,
                               const QCommandLineOption &every)
{
    QList<ScheduleTrigger> chosen;
    for (const auto &[option, trigger] : triggers) {
        if (parser.isSet(option))
            chosen.append(trigger);
    }
    for (const QString &word : parser.values(every)) {
        // Words are compared exactly, so "Day" is refused, and the first unknown word ends the
        // search with an error that names it.
        const auto found = std::find_if(everyWords.cbegin(), everyWords.cend(),
                                        [&](const auto &known) { return known.first == word; });
        if (found == everyWords.cend())
            return tr("--every takes hour, day, week, login or change, not %1").arg(word);
        chosen.append(found->second);
    }
    if (chosen.size() > 1)
        return tr("schedule takes only one of --hourly, --daily, --weekly, --at-login, --on-change "
                  "(or --every hour, day, week, login, change)");
    if (chosen.isEmpty())
        return tr("schedule needs one of --hourly, --daily, --weekly, --at-login, --on-change "
                  "(or --every hour, day, week, login, change)");
    // Exactly one trigger is left here, as none and several have both been answered above.
    return chosen.front();
}
