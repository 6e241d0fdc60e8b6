/*
 * Keeps one property list per folder in the agents folder and drives launchctl to load and unload
 * it. The file's name and the launchd target both come from LaunchdAgent::label of the normalized
 * folder, so install, remove, find and isScheduled reach the same agent without an index.
 * Installing checks the folder, unloads an earlier agent, replaces the file and then loads it;
 * removing unloads before it deletes. Listing and finding read the files back and then ask launchd
 * whether it has the agents loaded.
 */
#include "services/scheduling/launchd_schedule.h"

#include "services/files/file_name_codec.h"
#include "services/scheduling/launchd_agent.h"
#include "services/scheduling/process_scheduler_commands.h"
#include "services/scheduling/system_schedule_locations.h"
#include "services/sorting/system_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Neither the class nor these helpers are QObjects, so the translation context is named by hand.
QString tr(const char *text)
{
    return QCoreApplication::translate("LaunchdSchedule", text);
}

// The user's login session, where agents of the logged-in user live.
QString domain()
{
    // For user 501 this is gui/501; a loaded agent is addressed by adding a slash and its label.
    return QStringLiteral("gui/%1").arg(::getuid());
}

// The folder must be normalized already, because the label is made from its path: the callers do
// so first, which leads two spellings of one path to one file.
QString plistPath(const QString &agents, const QString &folder)
{
    return QDir(agents).filePath(LaunchdAgent::label(folder) + QStringLiteral(".plist"));
}

// The runner is taken by value, so the coroutine's own frame keeps it alive until the command has
// ended.
QCoro::Task<CommandOutcome> launchctl(std::shared_ptr<SchedulerCommands> commands, QStringList arguments)
{
    QCoro::Task<CommandOutcome> running = commands->run(QStringLiteral("launchctl"), arguments);
    co_return co_await running;
}

// Gives none for a file that cannot be opened, that LaunchdAgent::read does not accept, or whose
// arguments have neither of the two known forms. The state stays unknown here; withState fills it
// in.
std::optional<FolderSchedule> readSchedule(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<LaunchdAgent::Agent> agent = LaunchdAgent::read(file.readAll());
    // The first argument is the program itself, so mid(1) leaves the words that
    // ScheduleTriggers::arguments made: [PROGRAM, sort, /a, --automatic] becomes [sort, /a,
    // --automatic], which gives /a.
    const std::optional<QString> scheduled =
        agent ? ScheduleTriggers::folderOf(agent->arguments.mid(1)) : std::nullopt;
    if (!scheduled)
        return std::nullopt;
    FolderSchedule schedule;
    schedule.folder = *scheduled;
    schedule.trigger = agent->trigger;
    schedule.identical = ScheduleTriggers::identicalOf(agent->arguments.mid(1));
    return schedule;
}

// An agent launchd has loaded is waiting for its next start.
QCoro::Task<FolderSchedule> withState(std::shared_ptr<SchedulerCommands> commands, FolderSchedule schedule)
{
    QCoro::Task<CommandOutcome> asking =
        launchctl(commands, {QStringLiteral("print"),
                             domain() + QLatin1Char('/') + LaunchdAgent::label(schedule.folder)});
    const CommandOutcome outcome = co_await asking;
    // A launchctl that did not start, or whose exit code is still negative like the default -1,
    // says nothing about the agent, so the state remains unknown. Code 0 means that launchd knows
    // the label; a positive code is read as not loaded.
    if (outcome.started && outcome.exitCode >= 0)
        schedule.state =
            outcome.exitCode == 0 ? FolderSchedule::State::waiting : FolderSchedule::State::disabled;
    co_return schedule;
}

} // namespace

// A null argument selects the real thing: launchctl run as a process, or the system's own
// locations. Neither member is therefore null afterwards.
LaunchdSchedule::LaunchdSchedule(std::shared_ptr<SchedulerCommands> commands,
                                 std::shared_ptr<ScheduleLocations> locations)
    : m_commands(commands ? std::move(commands) : std::make_shared<ProcessSchedulerCommands>())
    , m_locations(locations ? std::move(locations) : std::make_shared<SystemScheduleLocations>())
{}

// Tests for the file by its derived name and does not read it, so a file that readSchedule would
// turn down counts as well.
bool LaunchdSchedule::isScheduled(const QString &folder) const
{
    return QFileInfo(plistPath(m_locations->launchAgents(), normalizedFolder(folder))).isFile();
}

QCoro::Task<ScheduleChange> LaunchdSchedule::install(QString folder, ScheduleTrigger trigger,
                                                     bool allowSystemFolder, QStringList options)
{
    // What the run needs from the members is taken before the first co_await. Nothing after it
    // touches this object, so the coroutine can finish even if the object is gone by then.
    const std::shared_ptr<SchedulerCommands> commands = m_commands;
    const QString agents = m_locations->launchAgents();
    const QString program = m_locations->program();
    folder = normalizedFolder(folder);
    // Asked by its bytes: QFileInfo would not find a folder whose path is not UTF-8.
    struct stat status = {};
    // stat follows symbolic links, so a link that leads to a folder passes the test for a folder
    // below.
    if (::stat(FileNameCodec::encode(folder).constData(), &status) != 0)
        co_return ScheduleChange{ScheduleChange::Outcome::failed,
                                 tr("Folder does not exist: %1").arg(folder)};
    if (!S_ISDIR(status.st_mode))
        co_return ScheduleChange{ScheduleChange::Outcome::failed, tr("Not a folder: %1").arg(folder)};
    // Its runs would refuse the folder every time.
    if (const std::optional<QString> refusal = SystemFolders::refusal(folder); refusal && !allowSystemFolder)
        co_return ScheduleChange{ScheduleChange::Outcome::failed, *refusal};
    // The last check before anything changes: a refusal up to here leaves an earlier schedule
    // loaded and its file in place. LaunchdAgent::build also depends on it having found nothing.
    if (const std::optional<QString> problem = LaunchdAgent::problem(folder, trigger))
        co_return ScheduleChange{ScheduleChange::Outcome::failed, *problem};

    const QString path = plistPath(agents, folder);
    const QString target = domain() + QLatin1Char('/') + LaunchdAgent::label(folder);
    // A folder has one schedule: the one it had is unloaded first.
    if (QFileInfo(path).isFile()) {
        // The outcome is left aside on purpose: the file may be there without its agent being
        // loaded, as after installing a login schedule in this session, and that must not stop the
        // replacement.
        QCoro::Task<CommandOutcome> unloading = launchctl(commands, {QStringLiteral("bootout"), target});
        co_await unloading;
    }
    if (!QDir().mkpath(agents))
        co_return ScheduleChange{ScheduleChange::Outcome::failed,
                                 tr("Cannot create the folder %1").arg(agents)};
    // QSaveFile writes to a temporary file and moves it into place in commit(), so a failed write
    // leaves the earlier property list whole and launchd cannot read a half-written one.
    QSaveFile file(path);
    const QByteArray plist = LaunchdAgent::build(program, folder, trigger, allowSystemFolder, options);
    // The agent names the folder: for the user's eyes, and launchd's, only.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(plist) != plist.size() || !file.commit())
        co_return ScheduleChange{ScheduleChange::Outcome::failed,
                                 tr("Cannot write %1: %2").arg(path, file.errorString())};

    // launchd loads the agents of ~/Library/LaunchAgents at each login; loaded now, a login agent
    // (RunAtLoad) would sort at once, so it waits for the next login.
    if (trigger == ScheduleTrigger::atLogin)
        co_return ScheduleChange{ScheduleChange::Outcome::done,
                                 tr("Scheduled %1: %2, from the next login on")
                                     .arg(folder, ScheduleTriggers::displayName(trigger))};
    // bootstrap takes the domain and the file as two words, where bootout and print take the
    // domain and label joined by a slash.
    QCoro::Task<CommandOutcome> loading = launchctl(commands, {QStringLiteral("bootstrap"), domain(), path});
    const CommandOutcome loaded = co_await loading;
    // The file stays when loading fails, since the next login can still load it; hence filesOnly
    // and not failed.
    if (!loaded.succeeded())
        co_return ScheduleChange{
            // The four values go into one arg() call, which replaces the places in a single pass:
            // a folder with "%2" in its name is shown as it is. An empty error text gives way to
            // the exit code.
            ScheduleChange::Outcome::filesOnly,
            tr("Wrote the schedule of %1 to %2, but launchd did not take it: %3\nLoad it with: launchctl "
               "bootstrap %4 '%2'")
                .arg(folder, path, loaded.error.isEmpty() ? QString::number(loaded.exitCode) : loaded.error,
                     domain())};
    co_return ScheduleChange{ScheduleChange::Outcome::done,
                             tr("Scheduled %1: %2").arg(folder, ScheduleTriggers::displayName(trigger))};
}

QCoro::Task<ScheduleChange> LaunchdSchedule::remove(QString folder)
{
    const std::shared_ptr<SchedulerCommands> commands = m_commands;
    folder = normalizedFolder(folder);
    const QString path = plistPath(m_locations->launchAgents(), folder);
    if (!QFileInfo(path).isFile())
        co_return ScheduleChange{ScheduleChange::Outcome::failed, tr("%1 has no schedule").arg(folder)};
    // An agent that is not loaded has nothing to stop: only a launchctl that did not run matters.
    QCoro::Task<CommandOutcome> unloading = launchctl(
        commands, {QStringLiteral("bootout"), domain() + QLatin1Char('/') + LaunchdAgent::label(folder)});
    // The outcome is kept until the file is deleted. Even where launchctl did not start, the file
    // goes, so that the next login finds no agent to load.
    const CommandOutcome unloaded = co_await unloading;
    QFile file(path);
    if (!file.remove())
        co_return ScheduleChange{ScheduleChange::Outcome::failed,
                                 tr("Cannot remove %1: %2").arg(path, file.errorString())};
    if (!unloaded.started)
        co_return ScheduleChange{ScheduleChange::Outcome::filesOnly,
                                 tr("Removed the schedule of %1, but launchd did not answer: %2\nIf it still "
                                    "runs, stop it with: launchctl bootout %3/%4")
                                     .arg(folder, unloaded.error, domain(), LaunchdAgent::label(folder))};
    co_return ScheduleChange{ScheduleChange::Outcome::done, tr("Removed the schedule of %1").arg(folder)};
}

QCoro::Task<QList<FolderSchedule>> LaunchdSchedule::list()
{
    const std::shared_ptr<SchedulerCommands> commands = m_commands;
    const QDir agents(m_locations->launchAgents());
    QList<FolderSchedule> schedules;
    // The pattern has to fit the labels that LaunchdAgent::label makes. A file that matches but
    // does not read as a schedule is passed over.
    for (const QString &name :
         agents.entryList({QStringLiteral("org.tidora.Tidora.sort.*.plist")}, QDir::Files)) {
        if (std::optional<FolderSchedule> schedule = readSchedule(agents.filePath(name))) {
            // launchd is asked about one agent after another, so the time taken grows with the
            // number of schedules.
            QCoro::Task<FolderSchedule> asking = withState(commands, std::move(*schedule));
            schedules.append(co_await asking);
        }
    }
    // The files come in the order of their names, while callers are promised the order of the
    // folders.
    std::sort(schedules.begin(), schedules.end(),
              [](const FolderSchedule &a, const FolderSchedule &b) { return a.folder < b.folder; });
    co_return schedules;
}

QCoro::Task<std::optional<FolderSchedule>> LaunchdSchedule::find(QString folder)
{
    const std::shared_ptr<SchedulerCommands> commands = m_commands;
    std::optional<FolderSchedule> schedule =
        readSchedule(plistPath(m_locations->launchAgents(), normalizedFolder(folder)));
    if (!schedule)
        co_return std::nullopt;
    QCoro::Task<FolderSchedule> asking = withState(commands, std::move(*schedule));
    co_return co_await asking;
}
