#include "services/scheduling/system_schedule_locations.h"
#include "services/scheduling/systemd_schedule.h"
#include "services/scheduling/systemd_unit_files.h"
#include "support/scheduler_stand_in.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>

namespace {

// Replaces the user's real unit folder with one given by the test. The launchd folder is empty, as
// the schedule under test is the systemd one.
class FixedLocations : public ScheduleLocations
{
public:
    explicit FixedLocations(QString units)
        : m_units(std::move(units))
    {}
    QString systemdUserUnits() const override { return m_units; }
    QString launchAgents() const override { return {}; }
    QString program() const override { return QStringLiteral("/usr/bin/tidora"); }

private:
    QString m_units;
};

// Builds an expected command line. Every call must carry --user, because the units belong to the
// user's own manager and not to the system's.
QStringList systemctl(const QStringList &arguments)
{
    return QStringList{QStringLiteral("systemctl"), QStringLiteral("--user")} + arguments;
}

} // namespace

// Installing, listing and removing schedules in a unit folder of the test's own, with a recording
// stand-in for systemctl.
class TestSystemdSchedule : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and is shared by all its tests, which is why cleanup has to
    // remove the unit folder inside it.
    TempFolder m_config;
    QString m_units;
    std::unique_ptr<SchedulerStandIn> m_standIn;
    std::unique_ptr<SystemdSchedule> m_schedule;

    // Sorted by name, so that the result can be compared with a fixed list: .path, .service,
    // .timer. Subfolders, such as the one that holds the links of enabled timers, are left out.
    QStringList unitFiles() const { return QDir(m_units).entryList(QDir::Files, QDir::Name); }

private slots:
    void init()
    {
        // Only the path is set. cleanup removes the folder, so the next install has to make it
        // again.
        m_units = m_config.filePath(QStringLiteral("systemd/user"));
        m_standIn = std::make_unique<SchedulerStandIn>();
        m_schedule = std::make_unique<SystemdSchedule>(nullptr, std::make_shared<FixedLocations>(m_units));
    }

    void cleanup()
    {
        m_schedule.reset();
        m_standIn.reset();
        QDir(m_units).removeRecursively();
    }

    // The one test that asks the real locations; it compares the path and writes nothing there. It
    // needs XDG_CONFIG_HOME to be set.
    void theRealLocationIsTheUserConfigFolder()
    {
        QCOMPARE(SystemScheduleLocations().systemdUserUnits(),
                 QDir::cleanPath(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/systemd/user")));
    }

    void scheduleListAndUnscheduleRoundTrip()
    {
        TempFolder inbox;
        // Quotes, a percent sign and a dollar sign each mean something in a unit file: quoting,
        // specifiers and variables. The name comes back unchanged only if all of them are escaped.
        const QString folder = inbox.makeFolder(QStringLiteral("My \"Downloads\" 100% $HOME"));
        const QString base = SystemdUnitFiles::baseName(folder);

        // The trailing /./ must be cleaned away before the unit name is made, as the files are
        // looked for under the name of the plain path.
        ScheduleChange change =
            QCoro::waitFor(m_schedule->install(folder + QStringLiteral("/./"), ScheduleTrigger::daily));
        QCOMPARE(change.outcome, ScheduleChange::Outcome::done);
        QCOMPARE(unitFiles(), (QStringList{base + ".service", base + ".timer"}));
        for (const QString &unit : unitFiles()) {
            struct stat st = {};
            QCOMPARE(stat(QFile::encodeName(m_units + u'/' + unit).constData(), &st), 0);
            // The mask drops the file type and keeps the permission bits: only the owner may read
            // and write.
            QCOMPARE(st.st_mode & 07777, 0600u); // they name the folder
        }
        // The reload comes first, because the manager does not know a new unit file before it.
        // Only the timer is enabled; the service is left for the timer to start.
        QCOMPARE(m_standIn->calls(), (QList<QStringList>{systemctl({"daemon-reload"}),
                                                         systemctl({"enable", "--now", base + ".timer"})}));
        QVERIFY(m_schedule->isScheduled(folder));

        // What the user manager says of the timer comes back with the schedule.
        m_standIn->setShowOutput(
            ("Id=" + base + ".timer\nUnitFileState=enabled\nNextElapseUSecRealtime=@1797465600\n\n")
                .toUtf8());
        m_standIn->clearCalls();
        const QList<FolderSchedule> listed = QCoro::waitFor(m_schedule->list());
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.front().folder, folder);
        QCOMPARE(listed.front().trigger, ScheduleTrigger::daily);
        QCOMPARE(listed.front().state, FolderSchedule::State::waiting);
        // The @ marks seconds since the epoch: 1797465600 is midnight UTC on 17 December 2026.
        QCOMPARE(listed.front().nextRun, QDateTime::fromSecsSinceEpoch(1797465600));
        QCOMPARE(m_standIn->calls(),
                 (QList<QStringList>{systemctl({"show", "--property=Id,UnitFileState,NextElapseUSecRealtime",
                                                "--timestamp=unix", base + ".timer"})}));
        // systemd 252 formats the time whatever --timestamp says.
        for (const auto &[shown, expected] :
             {std::pair{QStringLiteral("Thu 2026-12-17 00:00:27 UTC"),
                        std::optional(QDateTime(QDate(2026, 12, 17), QTime(0, 0, 27), Qt::UTC))},
              std::pair{QStringLiteral("n/a"), std::optional<QDateTime>()}}) {
            m_standIn->setShowOutput(
                ("Id=" + base + ".timer\nUnitFileState=enabled\nNextElapseUSecRealtime=" + shown + "\n")
                    .toUtf8());
            // A formatted date is read as UTC, and n/a means that no run is due, which gives an
            // empty time and not a failed listing.
            QCOMPARE(QCoro::waitFor(m_schedule->list()).front().nextRun, expected);
        }
        const std::optional<FolderSchedule> found = QCoro::waitFor(m_schedule->find(folder));
        QVERIFY(found);
        QCOMPARE(found->trigger, ScheduleTrigger::daily);

        // Another trigger replaces the schedule: the old units stop before the new ones start.
        m_standIn->clearCalls();
        change = QCoro::waitFor(m_schedule->install(folder, ScheduleTrigger::onChange));
        QCOMPARE(change.outcome, ScheduleChange::Outcome::done);
        // A schedule on change has three files where the daily one had two. A .timer is there as
        // well, so the trigger cannot be told from that file alone; the listing below must still
        // say onChange.
        QCOMPARE(unitFiles(), (QStringList{base + ".path", base + ".service", base + ".timer"}));
        // The first call names the units of the daily schedule, and the last enables the path unit
        // alone.
        QCOMPARE(m_standIn->calls(),
                 (QList<QStringList>{systemctl({"disable", "--now", base + ".service", base + ".timer"}),
                                     systemctl({"daemon-reload"}),
                                     systemctl({"enable", "--now", base + ".path"})}));
        QCOMPARE(QCoro::waitFor(m_schedule->list()).front().trigger, ScheduleTrigger::onChange);

        m_standIn->clearCalls();
        change = QCoro::waitFor(m_schedule->remove(folder));
        QCOMPARE(change.outcome, ScheduleChange::Outcome::done);
        QCOMPARE(unitFiles(), QStringList());
        // The units are stopped while the manager still knows them; the reload afterwards makes it
        // forget the deleted files.
        QCOMPARE(m_standIn->calls(), (QList<QStringList>{systemctl({"disable", "--now", base + ".service",
                                                                    base + ".timer", base + ".path"}),
                                                         systemctl({"daemon-reload"})}));
        QVERIFY(!m_schedule->isScheduled(folder));
        QVERIFY(QCoro::waitFor(m_schedule->list()).isEmpty());
        // Removing a folder that has no schedule is a failure and not a silent success.
        QCOMPARE(QCoro::waitFor(m_schedule->remove(folder)).outcome, ScheduleChange::Outcome::failed);
    }

    // A login schedule waits for the next login: started now, it would sort at once.
    void aLoginScheduleIsEnabledWithoutStarting()
    {
        TempFolder inbox;
        const QString base = SystemdUnitFiles::baseName(inbox.path());
        const ScheduleChange change =
            QCoro::waitFor(m_schedule->install(inbox.path(), ScheduleTrigger::atLogin));
        QCOMPARE(change.outcome, ScheduleChange::Outcome::done);
        // There is no --now here, and the service itself is enabled, since no timer or path unit
        // starts it.
        QCOMPARE(m_standIn->calls(), (QList<QStringList>{systemctl({"daemon-reload"}),
                                                         systemctl({"enable", base + ".service"})}));
    }

    void withoutAUserManagerTheFilesAreWrittenAndTheUserIsToldHowToStart()
    {
        TempFolder inbox;
        const QString folder = inbox.makeFolder(QStringLiteral("a b"));
        const QString timer = SystemdUnitFiles::baseName(folder) + QStringLiteral(".timer");
        m_standIn->setUnreachable(true);
        ScheduleChange change = QCoro::waitFor(m_schedule->install(folder, ScheduleTrigger::hourly));
        QCOMPARE(change.outcome, ScheduleChange::Outcome::filesOnly);
        // The service and its timer are kept although nothing could be loaded, so the user has
        // only to run the command from the message.
        QCOMPARE(unitFiles().size(), 2);
        QVERIFY2(change.message.contains(QStringLiteral("No medium found")), qPrintable(change.message));
        // The command reloads before it enables, as the schedule itself does, and quotes the unit
        // name so that the shell takes it as it stands.
        QVERIFY2(change.message.contains(
                     QStringLiteral("systemctl --user daemon-reload && systemctl --user enable --now '%1'")
                         .arg(timer)),
                 qPrintable(change.message));
        // Nothing answers either: the state is unknown.
        QCOMPARE(QCoro::waitFor(m_schedule->list()).front().state, FolderSchedule::State::unknown);

        // The link an earlier enabling made goes with the files.
        QDir().mkpath(m_units + QStringLiteral("/timers.target.wants"));
        // Made by hand as enabling would have made it, because the unreachable manager made none.
        const QString link = m_units + QStringLiteral("/timers.target.wants/") + timer;
        QVERIFY(QFile::link(m_units + u'/' + timer, link));
        change = QCoro::waitFor(m_schedule->remove(folder));
        QCOMPARE(change.outcome, ScheduleChange::Outcome::filesOnly);
        // The files are gone, but a timer that was already loaded could still run, so the message
        // says how to stop it.
        QVERIFY2(change.message.contains(QStringLiteral("systemctl --user stop")),
                 qPrintable(change.message));
        QCOMPARE(unitFiles(), QStringList());
        // Asks for the link itself: once its target is deleted, exists() would say false even if
        // the link had been left behind.
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    void withoutSystemctlTheFilesAreWritten()
    {
        TempFolder inbox;
        // PATH now names just an empty folder, so no systemctl is found at all, which is a
        // different failure from one that runs and cannot reach the manager.
        qputenv("PATH", QFile::encodeName(inbox.path()));
        const ScheduleChange change =
            QCoro::waitFor(m_schedule->install(inbox.path(), ScheduleTrigger::atLogin));
        QCOMPARE(change.outcome, ScheduleChange::Outcome::filesOnly);
        QVERIFY2(change.message.contains(QStringLiteral("systemctl")), qPrintable(change.message));
        // A login schedule is a service alone, without a timer.
        QCOMPARE(unitFiles().size(), 1);
    }

    void foldersThatCannotBeScheduledChangeNothing()
    {
        TempFolder inbox;
        const QString newline = inbox.makeFolder(QStringLiteral("new\nline"));
        // One folder does not exist; the other does, but a path unit cannot take the newline in
        // its name.
        for (const auto &[folder, trigger] :
             {std::pair{inbox.filePath(QStringLiteral("missing")), ScheduleTrigger::daily},
              std::pair{newline, ScheduleTrigger::onChange}}) {
            const ScheduleChange change = QCoro::waitFor(m_schedule->install(folder, trigger));
            QCOMPARE(change.outcome, ScheduleChange::Outcome::failed);
            QVERIFY(change.message.contains(folder));
        }
        // Both are refused before anything is written or called, so a failed install leaves
        // nothing to clean up.
        QCOMPARE(unitFiles(), QStringList());
        QCOMPARE(m_standIn->calls(), QList<QStringList>());
        // A name that only a path unit cannot take is scheduled by the clock.
        QCOMPARE(QCoro::waitFor(m_schedule->install(newline, ScheduleTrigger::daily)).outcome,
                 ScheduleChange::Outcome::done);
        // The newline also survives being written to the service file and read back.
        QCOMPARE(QCoro::waitFor(m_schedule->list()).front().folder, newline);
    }
};

QTEST_GUILESS_MAIN(TestSystemdSchedule)
#include "test_systemd_schedule.moc"
