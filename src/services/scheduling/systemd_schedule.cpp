/*
 * Keeps a folder's schedule as systemd user units and drives systemctl to enable, stop and query
 * them. The service unit holds the command, a timer or path unit beside it holds the trigger, and
 * a service with neither is a login schedule. File names come from SystemdUnitFiles::baseName of
 * the normalized folder, so no index is needed. Installing keeps a fixed order: check, disable and
 * delete the earlier units, write the new ones, reload the manager, enable. Listing and finding
 * rebuild schedules from the files, then ask the manager for their state and next run in one call.
 */
#include "services/scheduling/systemd_schedule.h"

#include "services/files/file_name_codec.h"
#include "services/scheduling/process_scheduler_commands.h"
#include "services/scheduling/system_schedule_locations.h"
#include "services/scheduling/systemd_unit_files.h"
#include "services/sorting/system_folders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <optional>
#include <sys/stat.h>

namespace {

// presentUnits looks for these endings, and replacing and removing work from what it finds: a
// further kind of unit has to be added here, or it would be left behind.
const QStringList suffixes{QStringLiteral(".service"), QStringLiteral(".timer"), QStringLiteral(".path")};
// Where `systemctl enable` links the units it enables, by the targets they name.
const QStringList wantsFolders{QStringLiteral("timers.target.wants"), QStringLiteral("default.target.wants"),
                               QStringLiteral("paths.target.wants")};

QString tr(const char *text)
{
    return QCoreApplication::translate("SystemdSchedule", text);
}

// Unit names may hold backslashes: the commands the user is told are quoted for a shell.
QString shellWord(const QString &unit)
{
    // Inside single quotes a shell leaves a backslash alone, so \x2d reaches systemctl as written.
    // The unit name itself must hold no single quote.
    return QLatin1Char('\'') + unit + QLatin1Char('\'');
}

QCoro::Task<CommandOutcome> systemctl(std::shared_ptr<SchedulerCommands> commands, QStringList arguments)
{
    // Without --user, systemctl would address the system's manager, which does not read the user's
    // own unit folder.
    arguments.prepend(QStringLiteral("--user"));
    QCoro::Task<CommandOutcome> running = commands->run(QStringLiteral("systemctl"), arguments);
    co_return co_await running;
}

// The error text also says why a command did not start or did not end, so the status is shown just
// when that text is empty.
QString why(const CommandOutcome &outcome)
{
    if (!outcome.error.isEmpty())
        return outcome.error;
    return tr("systemctl ended with status %1").arg(outcome.exitCode);
}

// The unit files of a folder's schedule that are there, by name.
QStringList presentUnits(const QString &folder, const QString &base)
{
    QStringList units;
    // Absent files are left out because systemctl disable fails on a unit that does not exist, and
    // a schedule does not have all three kinds.
    for (const QString &suffix : suffixes) {
        if (QFileInfo(QDir(folder).filePath(base + suffix)).isFile())
            units.append(base + suffix);
    }
    return units;
}

// Deletes the files and the links that enabling made. Returns the first failure.
std::optional<QString> deleteUnits(const QString &folder, const QStringList &units)
{
    const QDir dir(folder);
    for (const QString &unit : units) {
        for (const QString &wants : wantsFolders) {
            const QString link = dir.filePath(wants + QLatin1Char('/') + unit);
            // systemctl disable takes these links away itself, but it may have failed, for
            // instance with no user manager running. The test is for the link and not for its
            // target, so a dangling link is found too.
            if (QFileInfo(link).isSymLink())
                QFile::remove(link);
        }
        QFile file(dir.filePath(unit));
        // A file that is already gone counts as deleted. A failure ends the loop, so the units
        // after it stay.
        if (file.exists() && !file.remove())
            return tr("Cannot remove %1: %2").arg(file.fileName(), file.errorString());
    }
    return std::nullopt;
}

// A schedule as its files say, without its state; none for files Tidora did not write.
std::optional<FolderSchedule> readSchedule(const QString &folder, const QString &base)
{
    const QDir dir(folder);
    QFile service(dir.filePath(base + QStringLiteral(".service")));
    if (!service.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The command begins with the program, which mid(1) drops below to leave the words that
    // folderOf and identicalOf expect.
    const std::optional<QStringList> command = SystemdUnitFiles::command(service.readAll());
    const std::optional<QString> scheduled =
        command ? ScheduleTriggers::folderOf(command->mid(1)) : std::nullopt;
    if (!scheduled)
        return std::nullopt;
    FolderSchedule schedule;
    schedule.folder = *scheduled;
    schedule.identical = ScheduleTriggers::identicalOf(command->mid(1));
    // The service does not name its trigger; the unit beside it does. A path unit is looked for
    // first and means onChange, then a timer, and with neither the schedule runs at login.
    if (QFileInfo(dir.filePath(base + QStringLiteral(".path"))).isFile()) {
        schedule.trigger = ScheduleTrigger::onChange;
    } else if (QFile timer(dir.filePath(base + QStringLiteral(".timer"))); timer.open(QIODevice::ReadOnly)) {
        // systemd accepts hourly, daily and weekly as calendar words, and these are also the names
        // that fromName knows. Other values, such as "Mon 09:00", and a timer without OnCalendar
        // give no trigger, so the files are not taken for a schedule.
        const std::optional<QByteArray> calendar = SystemdUnitFiles::value(timer.readAll(), "OnCalendar");
        const std::optional<ScheduleTrigger> trigger =
            ScheduleTriggers::fromName(QString::fromUtf8(calendar.value_or(QByteArray())));
        if (!trigger)
            return std::nullopt;
        schedule.trigger = *trigger;
    } else {
        schedule.trigger = ScheduleTrigger::atLogin;
    }
    return schedule;
}

// A timer's next run as `systemctl show` gives it: "@1797465600" where --timestamp=unix applies to
// it, and "Thu 2026-12-17 00:00:27 UTC", in the local time of systemctl's own zone, where it does
// not (systemd 252 among others). Empty for "n/a" or "0".
std::optional<QDateTime> nextRunFrom(const QString &value)
{
    if (value.startsWith(QLatin1Char('@'))) {
        bool isNumber = false;
        // "@1797465600" gives that many seconds since the epoch; "@0" and "@" followed by other
        // text give none.
        const qint64 seconds = value.mid(1).toLongLong(&isNumber);
        if (isNumber && seconds > 0)
            return QDateTime::fromSecsSinceEpoch(seconds);
        return std::nullopt;
    }
    // "Thu 2026-12-17 00:00:27 UTC" splits into four fields, of which the second is the date and
    // the third the time; the weekday is not checked. "n/a" and an empty value have fewer than
    // three fields and give none.
    const QStringList fields = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() < 3)
        return std::nullopt;
    const QDate date = QDate::fromString(fields.at(1), Qt::ISODate);
    const QTime time = QTime::fromString(fields.at(2), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Zone abbreviations such as CET are not looked up: without the word UTC the time is read in
    // this process's local zone.
    const bool utc = fields.size() > 3 && fields.at(3) == QStringLiteral("UTC");
    return QDateTime(date, time, utc ? Qt::UTC : Qt::LocalTime);
}

// Fills in what the user manager says of each schedule: one call for all of them.
QCoro::Task<QList<FolderSchedule>> withStates(std::shared_ptr<SchedulerCommands> commands,
                                              QList<FolderSchedule> schedules)
{
    // systemctl show without a unit describes the manager itself, so an empty list must not get
    // that far.
    if (schedules.isEmpty())
        co_return schedules;
    QStringList arguments{QStringLiteral("show"),
                          QStringLiteral("--property=Id,UnitFileState,NextElapseUSecRealtime"),
                          QStringLiteral("--timestamp=unix")};
    // The main unit is the one that install enables, so its state speaks for the schedule. The
    // same name finds the answer again below.
    for (const FolderSchedule &schedule : schedules)
        arguments.append(SystemdUnitFiles::mainUnit(schedule.folder, schedule.trigger));
    QCoro::Task<CommandOutcome> asking = systemctl(commands, arguments);
    const CommandOutcome outcome = co_await asking;
    // Without a usable answer the schedules go back as they were read, their state still unknown.
    if (!outcome.succeeded())
        co_return schedules;

    // Blocks of Key=value lines, one block per unit, apart by empty lines.
    QHash<QString, QHash<QString, QString>> units;
    QHash<QString, QString> block;
    // Files the finished block under its Id and starts a new one. A block without an Id, as
    // between two empty lines, is dropped.
    const auto endBlock = [&] {
        if (block.contains(QStringLiteral("Id")))
            units.insert(block.value(QStringLiteral("Id")), block);
        block.clear();
    };
    for (const QByteArray &line : outcome.output.split('\n')) {
        // Splitting at the first "=" leaves later ones in the value. A line with no "=", or with
        // nothing before it, is ignored.
        const qsizetype equals = line.indexOf('=');
        if (line.trimmed().isEmpty())
            endBlock();
        else if (equals > 0)
            block.insert(QString::fromUtf8(line.left(equals)),
                         QString::fromUtf8(line.mid(equals + 1)).trimmed());
    }
    // The last block may have no empty line after it, so it is closed here; otherwise the last
    // unit would be lost.
    endBlock();

    for (FolderSchedule &schedule : schedules) {
        // Matched by name and not by position, so a unit that the answer lacks keeps its unknown
        // state and does not shift the others.
        const auto unit = units.constFind(SystemdUnitFiles::mainUnit(schedule.folder, schedule.trigger));
        if (unit == units.constEnd())
            continue;
        // The word has to be exactly "enabled": "static", "disabled" or a missing value all come
        // out as disabled.
        schedule.state = unit->value(QStringLiteral("UnitFileState")) == QStringLiteral("enabled")
                             ? FolderSchedule::State::waiting
                             : FolderSchedule::State::disabled;
        // A unit that reports no such time gives an empty text here, and nextRun stays unset.
        if (const std::optional<QDateTime> next =
                nextRunFrom(unit->value(QStringLiteral("NextElapseUSecRealtime"))))
            schedule.nextRun = *next;
    }
    co_return schedules;
}

ScheduleChange change(ScheduleChange::Outcome outcome, const QString &message)
{
    return ScheduleChange{outcome, message};
}

} // namespace

// Null arguments select real processes and the system's own locations, so neither member is null
// afterwards.
SystemdSchedule::SystemdSchedule(std::shared_ptr<SchedulerCommands> commands,
                                 std::shared_ptr<ScheduleLocations> locations)
    : m_commands(commands ? std::move(commands) : std::make_shared<ProcessSchedulerCommands>())
    , m_locations(locations ? std::move(locations) : std::make_shared<SystemScheduleLocations>())
{}

bool SystemdSchedule::isScheduled(const QString &folder) const
{
    const QString base = SystemdUnitFiles::baseName(normalizedFolder(folder));
    // readSchedule needs the service file whatever the trigger, so that file alone answers the
    // question; its content is not read.
    return QFileInfo(QDir(m_locations->systemdUserUnits()).filePath(base + QStringLiteral(".service")))
        .isFile();
}

QCoro::Task<ScheduleChange> SystemdSchedule::install(QString folder, ScheduleTrigger trigger,
                                                     bool allowSystemFolder, QStringList options)
{
    // The members are read before the first co_await and not after it, so the coroutine does not
    // need this object to live until systemctl has ended.
    const std::shared_ptr<SchedulerCommands> commands = m_commands;
    const QString units = m_locations->systemdUserUnits();
    const QString program = m_locations->program();
    folder = normalizedFolder(folder);
    // Asked by its bytes: QFileInfo would not find a folder whose path is not UTF-8.
    struct stat status = {};
    if (::stat(FileNameCodec::encode(folder).constData(), &status) != 0)
        co_return change(ScheduleChange::Outcome::failed, tr("Folder does not exist: %1").arg(folder));
    if (!S_ISDIR(status.st_mode))
        co_return change(ScheduleChange::Outcome::failed, tr("Not a folder: %1").arg(folder));
    // Its runs would refuse the folder every time.
    if (const std::optional<QString> refusal = SystemFolders::refusal(folder); refusal && !allowSystemFolder)
        co_return change(ScheduleChange::Outcome::failed, *refusal);
    // Up to this check nothing has changed, and a refusal leaves an earlier schedule running.
    if (const std::optional<QString> problem = SystemdUnitFiles::problem(folder, trigger))
        co_return change(ScheduleChange::Outcome::failed, *problem);

    // A folder has one schedule: the one it had stops first, whatever started it.
    const QString base = SystemdUnitFiles::baseName(folder);
    // The earlier units are deleted and not just overwritten, because the trigger may differ:
    // going from daily to onChange would otherwise leave the old timer beside the new path unit.
    if (const QStringList earlier = presentUnits(units, base); !earlier.isEmpty()) {
        QCoro::Task<CommandOutcome> stopping =
            systemctl(commands, QStringList{QStringLiteral("disable"), QStringLiteral("--now")} + earlier);
        // The outcome is not looked at: deleteUnits removes the files and links itself, so a
        // manager that does not answer does not stop the replacement.
        co_await stopping;
        if (const std::optional<QString> failure = deleteUnits(units, earlier))
            co_return change(ScheduleChange::Outcome::failed, *failure);
    }

    if (!QDir().mkpath(units))
        co_return change(ScheduleChange::Outcome::failed, tr("Cannot create the folder %1").arg(units));
    for (const SystemdUnitFiles::File &unit :
         SystemdUnitFiles::build(program, folder, trigger, allowSystemFolder, options)) {
        // QSaveFile puts a unit in place in commit(), so no unit is left half written. The units
        // are still separate files: when a later one fails, those before it stay, and the result
        // is failed.
        QSaveFile file(QDir(units).filePath(unit.name));
        // The units name the folder: for the user's eyes, and the user manager's, only.
        if (!file.open(QIODevice::WriteOnly) ||
            !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            file.write(unit.text) != unit.text.size() || !file.commit())
            co_return change(ScheduleChange::Outcome::failed,
                             tr("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
    }

    const QString mainUnit = SystemdUnitFiles::mainUnit(folder, trigger);
    // A login schedule runs first at the next login: started now, it would sort at once.
    const QStringList enable = trigger == ScheduleTrigger::atLogin
                                   ? QStringList{QStringLiteral("enable"), mainUnit}
                                   : QStringList{QStringLiteral("enable"), QStringLiteral("--now"), mainUnit};
    // Serves both failures below. The files are written by then, so the result is filesOnly, and
    // the message carries the commands that are still to be run.
    const auto byHand = [&](const CommandOutcome &outcome) {
        QStringList command = enable;
        // The main unit is the last word in both forms of the command, so quoting the last word
        // gives enable --now 'UNIT' or enable 'UNIT'.
        command.last() = shellWord(mainUnit);
        return change(ScheduleChange::Outcome::filesOnly,
                      tr("Wrote the schedule of %1 to %2, but the user service manager did not take it: %3\n"
                         "Start it with: systemctl --user daemon-reload && systemctl --user %4")
                          .arg(folder, units, why(outcome), command.join(QLatin1Char(' '))));
    };
    // The manager works from the unit files it has loaded, so it must read the new ones before it
    // is told to start the main unit.
    QCoro::Task<CommandOutcome> reloading = systemctl(commands, {QStringLiteral("daemon-reload")});
    const CommandOutcome reloaded = co_await reloading;
    if (!reloaded.succeeded())
        co_return byHand(reloaded);
    QCoro::Task<CommandOutcome> enabling = systemctl(commands, enable);
    const CommandOutcome enabled = co_await enabling;
    if (!enabled.succeeded())
        co_return byHand(enabled);
    co_return change(ScheduleChange::Outcome::done,
                     tr("Scheduled %1: %2").arg(folder, ScheduleTriggers::displayName(trigger)));
}

QCoro::Task<ScheduleChange> SystemdSchedule::remove(QString folder)
{
    const std::shared_ptr<SchedulerCommands> commands = m_commands;
    const QString units = m_locations->systemdUserUnits();
    folder = normalizedFolder(folder);
    const QString base = SystemdUnitFiles::baseName(folder);
    // One of the three kinds of file is enough here, whereas isScheduled wants the service, so
    // what is left of an incomplete schedule can be removed too.
    const QStringList present = presentUnits(units, base);
    if (present.isEmpty())
        co_return change(ScheduleChange::Outcome::failed, tr("%1 has no schedule").arg(folder));

    QCoro::Task<CommandOutcome> stopping =
        systemctl(commands, QStringList{QStringLiteral("disable"), QStringLiteral("--now")} + present);
    // The units are disabled while their files are still there for systemctl to read. The outcome
    // is judged after the deletion, so that the files go even if the manager does not answer.
    const CommandOutcome stopped = co_await stopping;
    if (const std::optional<QString> failure = deleteUnits(units, present))
        co_return change(ScheduleChange::Outcome::failed, *failure);
    // Lets the manager drop the units whose files were just deleted.
    QCoro::Task<CommandOutcome> reloading = systemctl(commands, {QStringLiteral("daemon-reload")});
    const CommandOutcome reloaded = co_await reloading;
    // Both calls must have succeeded. The reason shown is that of the first one to fail: the
    // reload's is used when stopping went well.
    if (!stopped.succeeded() || !reloaded.succeeded()) {
        QStringList quoted;
        for (const QString &unit : present)
            quoted.append(shellWord(unit));
        co_return change(ScheduleChange::Outcome::filesOnly,
                         tr("Removed the schedule of %1, but the user service manager did not answer: %2\n"
                            "If it still runs, stop it with: systemctl --user stop %3 && "
                            "systemctl --user daemon-reload")
                             .arg(folder, why(stopped.succeeded() ? reloaded : stopped), quoted.join(' ')));
    }
    co_return change(ScheduleChange::Outcome::done, tr("Removed the schedule of %1").arg(folder));
}

QCoro::Task<QList<FolderSchedule>> SystemdSchedule::list()
{
    const std::shared_ptr<SchedulerCommands> commands = m_commands;
    const QString units = m_locations->systemdUserUnits();
    QList<FolderSchedule> schedules;
    const QStringList services =
        QDir(units).entryList({QStringLiteral("tidora-sort-*.service")}, QDir::Files, QDir::Name);
    for (const QString &service : services) {
        // Dropping the 8 characters of ".service" turns tidora-sort-x.service into tidora-sort-x,
        // the base that the timer and path files share.
        const QString base = service.chopped(QStringLiteral(".service").size());
        if (std::optional<FolderSchedule> schedule = readSchedule(units, base))
            schedules.append(std::move(*schedule));
    }
    // File names hold an altered form of the path, so their order need not be that of the folders.
    // withStates keeps the order it is given.
    std::sort(schedules.begin(), schedules.end(),
              [](const FolderSchedule &a, const FolderSchedule &b) { return a.folder < b.folder; });
    QCoro::Task<QList<FolderSchedule>> asking = withStates(commands, std::move(schedules));
    co_return co_await asking;
}

QCoro::Task<std::optional<FolderSchedule>> SystemdSchedule::find(QString folder)
{
    const std::shared_ptr<SchedulerCommands> commands = m_commands;
    folder = normalizedFolder(folder);
    std::optional<FolderSchedule> schedule =
        readSchedule(m_locations->systemdUserUnits(), SystemdUnitFiles::baseName(folder));
    if (!schedule)
        co_return std::nullopt;
    QCoro::Task<QList<FolderSchedule>> asking = withStates(commands, {*schedule});
    const QList<FolderSchedule> found = co_await asking;
    // withStates gives back as many schedules as it got, also when systemctl fails, so there is a
    // first one.
    co_return found.front();
}
