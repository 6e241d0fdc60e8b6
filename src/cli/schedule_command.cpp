/*
 * Parses one of three commands about scheduled folders and passes it to the system's schedule.
 * run() builds a parser with only the options of the given command, checks the words in full, and
 * only then looks for a scheduler, so help and usage errors need none. The schedule's calls are
 * coroutines, awaited here until they end; their outcome becomes printed text and an exit status.
 */
#include "cli/schedule_command.h"

#include "cli/command_output.h"
#include "cli/exit_status.h"
#include "services/scheduling/system_schedule.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>

namespace {

const QString scheduleName = QStringLiteral("schedule");
const QString unscheduleName = QStringLiteral("unschedule");
const QString schedulesName = QStringLiteral("schedules");

// For a wrong command line only: gives status 64, so a script can tell a mistyped option from a
// scheduler that failed.
int usageError(const QString &command, const QString &error)
{
    CommandOutput::printError(ScheduleCommand::tr("%1 (see tidora %2 --help)").arg(error, command));
    return exitUsage;
}

// The words of --every, one per trigger.
const QList<QPair<QString, ScheduleTrigger>> everyWords{
    {QStringLiteral("hour"), ScheduleTrigger::hourly},
    {QStringLiteral("day"), ScheduleTrigger::daily},
    {QStringLiteral("week"), ScheduleTrigger::weekly},
    {QStringLiteral("login"), ScheduleTrigger::atLogin},
    {QStringLiteral("change"), ScheduleTrigger::onChange}};

// Turns the outcome of an install or a removal into output and status: done goes to standard
// output with 0, filesOnly to standard error with 1, and failed to standard error with 2.
int report(const ScheduleChange &change)
{
    switch (change.outcome) {
    case ScheduleChange::Outcome::done:
        CommandOutput::printResult(change.message);
        return exitSuccess;
    case ScheduleChange::Outcome::filesOnly:
        // This message may have several lines; printing them one by one puts the "tidora: " prefix
        // before each.
        for (const QString &line : change.message.split(QLatin1Char('\n')))
            CommandOutput::printError(line);
        return exitSomeFailed;
    // Leaves the switch to share the ending below with any value outside the enumeration, so an
    // unexpected outcome counts as a failure and not as success.
    case ScheduleChange::Outcome::failed:
        break;
    }
    CommandOutput::printError(change.message);
    return exitError;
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
    // Returns before the check for an empty list, so no schedules still give {"schedules":[]}. The
    // next run is in UTC here, or null when unknown, while the text below shows local time.
    if (json) {
        QJsonArray array;
        for (const FolderSchedule &schedule : schedules) {
            array.append(QJsonObject{
                {QStringLiteral("folder"), schedule.folder},
                {QStringLiteral("trigger"), ScheduleTriggers::name(schedule.trigger)},
                {QStringLiteral("state"), stateName(schedule.state)},
                {QStringLiteral("next_run"), schedule.nextRun
                                                 ? QJsonValue(schedule.nextRun->toUTC().toString(Qt::ISODate))
                                                 : QJsonValue()},
            });
        }
        CommandOutput::printResult(QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("schedules"), array}}).toJson(QJsonDocument::Compact)));
        return;
    }
    if (schedules.isEmpty()) {
        CommandOutput::printResult(ScheduleCommand::tr("No folder is scheduled"));
        return;
    }
    for (const FolderSchedule &schedule : schedules) {
        // A known next run wins over the state. A waiting schedule without one matches no branch
        // and leaves this column blank, which the padding still fills.
        QString when;
        if (schedule.nextRun)
            when = ScheduleCommand::tr("next run %1")
                       .arg(QLocale().toString(schedule.nextRun->toLocalTime(),
                                               QStringLiteral("yyyy-MM-dd HH:mm")));
        else if (schedule.state == FolderSchedule::State::disabled)
            when = ScheduleCommand::tr("switched off");
        else if (schedule.state == FolderSchedule::State::unknown)
            when = ScheduleCommand::tr("scheduler not reachable");
        // Negative widths align to the left: a trigger name of 5 letters gets 4 spaces after it.
        // The folder goes in last, so a "%1" in its name is not replaced by a later arg().
        CommandOutput::printResult(QStringLiteral("%1  %2  %3")
                                       .arg(ScheduleTriggers::name(schedule.trigger), -9)
                                       .arg(when, -26)
                                       .arg(schedule.folder));
    }
}

} // namespace

bool ScheduleCommand::handles(const QString &command)
{
    return command == scheduleName || command == unscheduleName || command == schedulesName;
}

// Expects a command that handles() accepts: the last branch of the setup takes whatever is neither
// schedule nor unschedule as schedules.
int ScheduleCommand::run(const QString &command, const QStringList &arguments,
                         std::shared_ptr<SystemSchedule> schedule)
{
    QCommandLineParser parser;
    const QCommandLineOption help = parser.addHelpOption();
    // The command word is itself declared as the first positional argument, so the help shows it
    // before the folder.
    parser.addPositionalArgument(command, QString(), command);
    QList<QPair<QCommandLineOption, ScheduleTrigger>> triggers;
    // Both options are created for every command but added to the parser only where they belong;
    // elsewhere the parser refuses them as unknown.
    const QCommandLineOption json(QStringLiteral("json"), tr("Writes the schedules as one JSON object."));
    const QCommandLineOption every(QStringLiteral("every"),
                                   tr("The same as the options above: hour, day, week, login or change."),
                                   QStringLiteral("when"));
    if (command == scheduleName) {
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
        for (const auto &[trigger, description] : described) {
            // Each option is kept beside its trigger, so that the same objects can be asked after
            // parsing which of them was given.
            triggers.append({QCommandLineOption(ScheduleTriggers::name(trigger), description), trigger});
            parser.addOption(triggers.back().first);
        }
        parser.addOption(every);
    } else if (command == unscheduleName) {
        parser.setApplicationDescription(tr("Stops sorting a folder with Tidora closed."));
        parser.addPositionalArgument(QStringLiteral("folder"), tr("The scheduled folder"));
    } else {
        parser.setApplicationDescription(tr("Lists the scheduled folders, with their next run where the "
                                            "system's scheduler tells it."));
        parser.addOption(json);
    }
    // parse() returns on an error, where process() would end the program itself; the exit status
    // stays in this method's hands. It skips the first argument as the program's name, so the list
    // must begin with that.
    if (!parser.parse(arguments))
        return usageError(command, parser.errorText());
    // Asked before the folder and trigger are checked, so "tidora schedule --help" works with
    // neither.
    if (parser.isSet(help)) {
        CommandOutput::printResult(parser.helpText().trimmed());
        return exitSuccess;
    }
    // Drops the command word: "schedule Music --daily" has the positional arguments "schedule" and
    // "Music", and only "Music" remains.
    const QStringList folders = parser.positionalArguments().mid(1);
    if (command == schedulesName && !folders.isEmpty())
        return usageError(command, tr("schedules takes no folder"));
    if (command != schedulesName && folders.size() != 1)
        return usageError(command, folders.isEmpty() ? tr("%1 needs a folder").arg(command)
                                                     : tr("%1 takes one folder").arg(command));
    std::optional<ScheduleTrigger> chosen;
    if (command == scheduleName) {
        // Counts choices from both spellings together. "--daily --every week" makes 2 and is
        // refused, as is "--every day --every day", since each value counts; "--daily --daily" is
        // one set option and makes 1.
        int chosenCount = 0;
        for (const auto &[option, trigger] : triggers) {
            if (parser.isSet(option)) {
                chosen = trigger;
                ++chosenCount;
            }
        }
        for (const QString &word : parser.values(every)) {
            const auto found = std::find_if(everyWords.cbegin(), everyWords.cend(),
                                            [&](const auto &known) { return known.first == word; });
            if (found == everyWords.cend())
                return usageError(command,
                                  tr("--every takes hour, day, week, login or change, not %1").arg(word));
            chosen = found->second;
            ++chosenCount;
        }
        // Exactly one choice also guarantees that the trigger holds a value when install() reads
        // it at the end.
        if (chosenCount != 1)
            return usageError(command, tr("schedule needs one of --hourly, --daily, --weekly, --at-login, "
                                          "--on-change (or --every hour, day, week, login, change)"));
    }

    // A schedule passed by the caller is used as it is. The second check is needed because the
    // lookup can also come back empty.
    if (!schedule)
        schedule = SystemSchedule::forThisSystem();
    if (!schedule) {
        CommandOutput::printError(tr("This system has no scheduler that Tidora can use"));
        return exitError;
    }
    if (command == schedulesName) {
        // waitFor() runs an event loop until the coroutine finishes, which lets this ordinary
        // function return a plain status. A QCoreApplication must therefore exist by now.
        printList(QCoro::waitFor(schedule->list()), parser.isSet(json));
        return exitSuccess;
    }
    if (command == unscheduleName)
        return report(QCoro::waitFor(schedule->remove(folders.front())));
    return report(QCoro::waitFor(schedule->install(folders.front(), *chosen)));
}
