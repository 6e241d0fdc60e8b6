#include "services/files/file_name_codec.h"
#include "services/scheduling/system_schedule_locations.h"
#include "services/scheduling/systemd_unit_files.h"
#include "support/json_schema.h"
#include "support/scheduler_stand_in.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <sys/stat.h>

namespace {

struct Ended
{
    // The default doubles as the result of a run that timed out: tidora() then returns an empty
    // Ended, whose -1 no test expects.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

// The schedule commands of the program itself, in a configuration folder of the test's own, with a
// recording stand-in for systemctl on PATH.
class TestScheduleCommand : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SchedulerStandIn> m_standIn;
    std::unique_ptr<TempFolder> m_config;

    // The program creates this folder only when it writes a unit, so its absence proves that a
    // refused command wrote nothing. Tests that expect a refusal must not create it themselves.
    QString units() const { return m_config->filePath(QStringLiteral("systemd/user")); }

    Ended tidora(const QStringList &arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config->path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TIDORA_PROGRAM), arguments);
        if (!process.waitForFinished(60000)) {
            // The process is killed and waited for here, so that a hanging program does not
            // outlive the test or run on while its configuration folder is being deleted.
            process.kill();
            process.waitForFinished(10000);
            return {};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }

private slots:
    void init()
    {
        m_standIn = std::make_unique<SchedulerStandIn>();
        m_config = std::make_unique<TempFolder>();
    }

    void cleanup()
    {
        m_config.reset();
        m_standIn.reset();
    }

    void scheduleListAndUnschedule()
    {
        TempFolder inbox;
        // Space, double quotes and percent sign each have a meaning in a unit file: words split at
        // spaces, quotes group them and % starts a specifier. The name comes back whole from
        // command() below only if all three were escaped.
        const QString folder = inbox.makeFolder(QStringLiteral("Down \"loads\" 100%"));
        const QString timer = SystemdUnitFiles::baseName(folder) + QStringLiteral(".timer");

        Ended ended = tidora({QStringLiteral("schedule"), folder, QStringLiteral("--daily")});
        QCOMPARE(ended.status, 0);
        QCOMPARE(ended.out, "Scheduled " + folder.toUtf8() + ": Daily\n");
        QFile service(units() + u'/' + SystemdUnitFiles::baseName(folder) + QStringLiteral(".service"));
        QVERIFY(service.open(QIODevice::ReadOnly));
        // The runs start this very program, by its absolute path.
        QCOMPARE(SystemdUnitFiles::command(service.readAll()),
                 (QStringList{QFileInfo(QStringLiteral(TIDORA_PROGRAM)).canonicalFilePath(), "sort", folder,
                              "--automatic"}));
        // The order matters: systemd has to reload its units before it can enable a timer whose
        // file was just written. The extra parentheses keep the commas inside the braces from
        // splitting the macro's arguments.
        QCOMPARE(m_standIn->calls(), (QList<QStringList>{{"systemctl", "--user", "daemon-reload"},
                                                         {"systemctl", "--user", "enable", "--now", timer}}));

        m_standIn->setShowOutput(
            ("Id=" + timer + "\nUnitFileState=enabled\nNextElapseUSecRealtime=@1797465600\n").toUtf8());
        ended = tidora({QStringLiteral("schedules"), QStringLiteral("--json")});
        QCOMPARE(ended.status, 0);
        const QJsonArray listed = QJsonDocument::fromJson(ended.out).object().value("schedules").toArray();
        QCOMPARE(listed.size(), 1);
        const QJsonObject schedule = listed.first().toObject();
        QCOMPARE(schedule.value("folder").toString(), folder);
        QCOMPARE(schedule.value("trigger").toString(), QStringLiteral("daily"));
        QCOMPARE(schedule.value("state").toString(), QStringLiteral("waiting"));
        QCOMPARE(schedule.value("next_run").toString(),
                 QDateTime::fromSecsSinceEpoch(1797465600, Qt::UTC).toString(Qt::ISODate));
        ended = tidora({QStringLiteral("schedules")});
        QCOMPARE(ended.status, 0);
        // The text for people is only checked in pieces, because the next run's time between them
        // is not compared here.
        QVERIFY(ended.out.startsWith("daily "));
        QVERIFY(ended.out.contains("next run "));
        QVERIFY(ended.out.endsWith(folder.toUtf8() + '\n'));

        ended = tidora({QStringLiteral("unschedule"), folder});
        QCOMPARE(ended.status, 0);
        QCOMPARE(ended.out, "Removed the schedule of " + folder.toUtf8() + '\n');
        // Removing the schedule takes the timer and the service file with it, so no file at all
        // may be left.
        QCOMPARE(QDir(units()).entryList(QDir::Files), QStringList());
        // A second removal finds nothing and is an error with status 2, not a silent success and
        // not the 64 of a usage error.
        ended = tidora({QStringLiteral("unschedule"), folder});
        QCOMPARE(ended.status, 2);
        QCOMPARE(ended.err, "tidora: " + folder.toUtf8() + " has no schedule\n");
        ended = tidora({QStringLiteral("schedules")});
        QCOMPARE(ended.out, "No folder is scheduled\n");
    }

    // Each row pairs a trigger with the words its unit must run: a timer starts a single sort,
    // while a change in the folder starts a watch that ends when idle. The %1 at index 1 only
    // holds the place of the folder, which is not known until the test has made it.
    void aScheduledRunTreatsIdenticalFilesAsChosen_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QStringList>("words"); // after the program
        QTest::newRow("by the clock")
            << "--daily" << QStringList{"sort", "%1", "--automatic", "--identical=trash"};
        QTest::newRow("when files arrive")
            << "--on-change" << QStringList{"watch", "%1", "--until-idle", "--identical=trash"};
    }

    // The unit's own command line, run as the user manager would, puts the copy in the Trash; the
    // listing tells the choice.
    void aScheduledRunTreatsIdenticalFilesAsChosen()
    {
        QFETCH(QString, trigger);
        QFETCH(QStringList, words);
        TempFolder inbox;
        const QString folder = inbox.makeFolder(QStringLiteral("Downloads"));
        // Same name and same content in both places: sorting the loose report.pdf into Documents
        // meets its identical twin there, which is the case the option decides.
        inbox.write(QStringLiteral("Downloads/Documents/report.pdf"), "the same report");
        inbox.write(QStringLiteral("Downloads/report.pdf"), "the same report");
        const Ended ended =
            tidora({QStringLiteral("schedule"), folder, trigger, QStringLiteral("--identical"),
                    QStringLiteral("trash"), QStringLiteral("--json")});
        QCOMPARE(ended.status, 0);
        QCOMPARE(QJsonDocument::fromJson(ended.out).object().value("identical").toString(),
                 QStringLiteral("trash"));
        QFile service(units() + u'/' + SystemdUnitFiles::baseName(folder) + QStringLiteral(".service"));
        QVERIFY(service.open(QIODevice::ReadOnly));
        const std::optional<QStringList> command = SystemdUnitFiles::command(service.readAll());
        QVERIFY(command);
        // Puts the real folder in place of %1. The program's own path comes first in the unit's
        // command, so the comparison starts from its second word.
        words[1] = folder;
        QCOMPARE(command->mid(1), words);

        const QString trash =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
        QDir(trash).removeRecursively();
        QProcess run;
        run.start(command->front(), command->mid(1));
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitCode(), 0);
        // The loose copy is gone and Documents still holds one report.pdf, so the copy was neither
        // left behind nor moved in under another name.
        QCOMPARE(inbox.list(QStringLiteral("Downloads")), QStringList{"Documents"});
        QCOMPARE(inbox.list(QStringLiteral("Downloads/Documents")), QStringList{"report.pdf"});
        QCOMPARE(QDir(trash + QStringLiteral("/files")).entryList(QDir::Files), QStringList{"report.pdf"});
        QDir(trash).removeRecursively();

        m_standIn->setShowOutput("UnitFileState=enabled\n");
        const QJsonArray listed =
            QJsonDocument::fromJson(tidora({QStringLiteral("schedules"), QStringLiteral("--json")}).out)
                .object()
                .value("schedules")
                .toArray();
        QCOMPARE(listed.first().toObject().value("identical").toString(), QStringLiteral("trash"));
        // The listing adds the choice after the folder, so with this option a line no longer ends
        // with the path, as it does for a plain schedule.
        QVERIFY(tidora({QStringLiteral("schedules")})
                    .out.endsWith(folder.toUtf8() + "  (identical files: trash)\n"));
    }

    // Each row has one fault and is otherwise well formed; "." is a real folder, so a refusal
    // cannot come from the path. --recursive=0 is among them because a depth has to be at least 1.
    // Qt Test ties the rows to usageErrorsChangeNothing() by the _data suffix, although another
    // test stands between the two.
    void usageErrorsChangeNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no trigger") << QStringList{"schedule", "."};
        QTest::newRow("two triggers") << QStringList{"schedule", ".", "--daily", "--hourly"};
        QTest::newRow("unknown trigger") << QStringList{"schedule", ".", "--monthly"};
        QTest::newRow("unknown every") << QStringList{"schedule", ".", "--every", "month"};
        QTest::newRow("every and a trigger") << QStringList{"schedule", ".", "--every", "day", "--daily"};
        QTest::newRow("no folder") << QStringList{"schedule", "--daily"};
        QTest::newRow("unknown identical")
            << QStringList{"schedule", ".", "--daily", "--identical", "delete"};
        QTest::newRow("two folders") << QStringList{"unschedule", ".", ".."};
        QTest::newRow("a folder to list") << QStringList{"schedules", "."};
        QTest::newRow("no depth") << QStringList{"schedule", ".", "--daily", "--recursive=0"};
    }

    // The run the scheduler starts goes into subfolders as the schedule was asked to, and the
    // schedule is still found as the folder's.
    void subfolderOptionsGoOnTheRunsCommandLine()
    {
        TempFolder inbox;
        const QString folder = inbox.path();
        const QString program = QFileInfo(QStringLiteral(TIDORA_PROGRAM)).canonicalFilePath();
        // Both rounds schedule the same folder, so both read the service file of the same base
        // name. The second round passes only if its watch command has replaced the sort command of
        // the first.
        for (const char *trigger : {"--daily", "--on-change"}) {
            const Ended ended = tidora({QStringLiteral("schedule"), folder, QString::fromLatin1(trigger),
                                        QStringLiteral("--recursive=2"), QStringLiteral("--keep-structure"),
                                        QStringLiteral("--exclude"), QStringLiteral("raw *"),
                                        QStringLiteral("--remove-empty-folders")});
            QCOMPARE(ended.status, 0);
            QFile service(units() + u'/' + SystemdUnitFiles::baseName(folder) + QStringLiteral(".service"));
            QVERIFY(service.open(QIODevice::ReadOnly));
            // Compares the text through a view, since == on two char pointers would compare
            // addresses.
            const QStringList head = QByteArrayView(trigger) == "--daily"
                                         ? QStringList{program, "sort", folder, "--automatic"}
                                         : QStringList{program, "watch", folder, "--until-idle"};
            // --exclude and its pattern are given as two words but must come out as the single
            // word --exclude=raw *, with its space intact after the quoting in the unit file.
            QCOMPARE(SystemdUnitFiles::command(service.readAll()),
                     (head + QStringList{"--recursive=2", "--keep-structure", "--exclude=raw *",
                                         "--remove-empty-folders"}));
            QVERIFY(tidora({QStringLiteral("schedules")}).out.endsWith(folder.toUtf8() + '\n'));
        }
    }

    void usageErrorsChangeNothing()
    {
        QFETCH(QStringList, arguments);
        const Ended ended = tidora(arguments);
        // Status 64 is the conventional code for wrong usage and sets these cases apart from the 2
        // given for a folder that cannot be scheduled. The message must be exactly one line on the
        // error stream, with nothing on standard output.
        QCOMPARE(ended.status, 64);
        QVERIFY(ended.out.isEmpty());
        QCOMPARE(ended.err.count('\n'), 1);
        QVERIFY(!QFileInfo::exists(units()));
        QCOMPARE(m_standIn->calls(), QList<QStringList>());
    }

    // The unit is written although the manager cannot be reached, and the command fails with 1.
    // Keeping the file is what makes the printed hint work: the systemctl line in it enables a
    // unit that is already on disk.
    void withoutAUserManagerTheCommandSaysHowToStart()
    {
        TempFolder inbox;
        m_standIn->setUnreachable(true);
        const Ended ended = tidora(
            {QStringLiteral("schedule"), inbox.path(), QStringLiteral("--every"), QStringLiteral("login")});
        QCOMPARE(ended.status, 1);
        QVERIFY2(
            ended.err.contains("Start it with: systemctl --user daemon-reload && systemctl --user enable '" +
                               SystemdUnitFiles::baseName(inbox.path()).toUtf8() + ".service'"),
            ended.err.constData());
        // A schedule at login needs no timer, so the service is the only file, and it is the
        // service that the hint enables.
        QCOMPARE(QDir(units()).entryList(QDir::Files).size(), 1);
    }

    // A card not inserted is nothing to sort: the unit ends well, and its log says why. Sorting by
    // hand, it is an error as ever.
    void aScheduledRunOfAFolderThatIsGoneSaysSoInOneLine()
    {
        TempFolder inbox;
        const QString gone = inbox.filePath(QStringLiteral("gone"));
        // The same missing folder gives 2 by hand and 0 with --automatic; only the option differs
        // between the two runs.
        QCOMPARE(tidora({QStringLiteral("sort"), gone}).status, 2);
        const Ended ended = tidora({QStringLiteral("sort"), gone, QStringLiteral("--automatic")});
        QCOMPARE(ended.status, 0);
        QVERIFY(ended.out.isEmpty());
        QCOMPARE(ended.err, "tidora: Folder does not exist: " + gone.toUtf8() + '\n');
        // The missing folder must not have been created by either run.
        QCOMPARE(inbox.list(), QStringList());
    }

    // The row "two triggers" above checks the status and that nothing is changed; this test checks
    // the wording, which has to name the command and start the list of triggers with --hourly.
    void twoTriggersAreOneTooMany()
    {
        const Ended ended = tidora({QStringLiteral("schedule"), QStringLiteral("."),
                                    QStringLiteral("--daily"), QStringLiteral("--hourly")});
        QCOMPARE(ended.status, 64);
        QVERIFY2(ended.err.startsWith("tidora: schedule takes only one of --hourly"), ended.err.constData());
    }

    // A folder that is not there, or a file, is said to be so; nothing is written or started.
    void onlyAFolderIsScheduled()
    {
        TempFolder inbox;
        const QString file = inbox.write(QStringLiteral("afile.txt"));
        const QString gone = inbox.filePath(QStringLiteral("gone"));
        // Both paths are well-formed arguments, so the status is 2 and not 64. The messages
        // differ, so that a file is not reported as a missing folder.
        for (const auto &[path, said] : {std::pair{file, QStringLiteral("Not a folder: ")},
                                         std::pair{gone, QStringLiteral("Folder does not exist: ")}}) {
            const Ended ended = tidora({QStringLiteral("schedule"), path, QStringLiteral("--daily")});
            QCOMPARE(ended.status, 2);
            QCOMPARE(ended.err, ("tidora: " + said + path + u'\n').toUtf8());
        }
        QVERIFY(!QFileInfo::exists(units()));
        QCOMPARE(m_standIn->calls(), QList<QStringList>());
    }

    // A folder of the system is refused, with the option that lets it through; let through, its
    // scheduled runs carry the option, or they would refuse it every time.
    void aFolderOfTheSystemIsScheduledOnlyWhenAllowed()
    {
        const QString folder = QStringLiteral("/etc");
        Ended ended = tidora({QStringLiteral("schedule"), folder, QStringLiteral("--daily")});
        QCOMPARE(ended.status, 2);
        QCOMPARE(ended.err, "tidora: /etc is a folder of the system: Tidora does not sort it "
                            "(--allow-system-folder schedules it all the same)\n");
        QVERIFY(!QFileInfo::exists(units()));
        QCOMPARE(m_standIn->calls(), QList<QStringList>());

        const QString program = QFileInfo(QStringLiteral(TIDORA_PROGRAM)).canonicalFilePath();
        for (const auto &[trigger, words] :
             {std::pair{QStringLiteral("--daily"), QStringList{"sort", folder, "--automatic"}},
              std::pair{QStringLiteral("--on-change"), QStringList{"watch", folder, "--until-idle"}}}) {
            ended = tidora(
                {QStringLiteral("schedule"), folder, trigger, QStringLiteral("--allow-system-folder")});
            QCOMPARE(ended.status, 0);
            QFile service(units() + u'/' + SystemdUnitFiles::baseName(folder) + QStringLiteral(".service"));
            QVERIFY(service.open(QIODevice::ReadOnly));
            QCOMPARE(SystemdUnitFiles::command(service.readAll()),
                     QStringList{program} + words + QStringList{"--allow-system-folder"});
            ended = tidora({QStringLiteral("schedules")});
            // The space before /etc makes sure that the whole path is printed, not a longer one
            // that merely ends the same way.
            QVERIFY2(ended.out.trimmed().endsWith(" /etc"), ended.out.constData());
        }
        // The unattended run itself takes the option.
        ended = tidora({QStringLiteral("watch"), folder, QStringLiteral("--help")});
        QVERIFY(ended.out.contains("--allow-system-folder"));
    }

    // A folder whose path is not UTF-8 gets its units, whose run names it byte for byte; what the
    // command says shows the bytes escaped, and its JSON keeps the schema.
    void aFolderWhosePathIsNotUtf8IsScheduled()
    {
        TempFolder inbox;
        // The literal is split after \xff because a hex escape takes in every hex digit that
        // follows, and the b of "box" is one.
        const QByteArray bytes = QFile::encodeName(inbox.path()) + "/in\xff"
                                                                   "box";
        // Made with the system call, which takes the bytes as they are; a QString path would first
        // have to be encoded.
        QVERIFY(::mkdir(bytes.constData(), 0700) == 0);
        const QString folder = FileNameCodec::decode(bytes);
        // A shell hands the program the bytes; QProcess would hand it their UTF-8 reading.
        QFile script(inbox.filePath(QStringLiteral("run.sh")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // exec replaces the shell with the program, so the output and the exit code read below are
        // the program's own. The single quotes keep the shell from touching the bytes of the path.
        script.write("exec '" TIDORA_PROGRAM "' schedule '" + bytes + "' --daily --json\n");
        script.close();
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config->path());
        shell.setProcessEnvironment(environment);
        shell.start(QStringLiteral("/bin/sh"), {script.fileName()});
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(shell.exitCode(), 0);
        const QJsonObject result = QJsonDocument::fromJson(shell.readAllStandardOutput()).object();
        // Compares with an empty list instead of testing for emptiness, so that a failure prints
        // the violations.
        QCOMPARE(JsonSchema::fromFile(QStringLiteral(TIDORA_OUTPUT_SCHEMA)).violations(result),
                 QStringList());
        // The folder in the JSON is the decoded form, valid text that still turns back into the
        // exact bytes. A lossy replacement of \xff would fail here.
        QCOMPARE(FileNameCodec::encode(result.value("folder").toString()), bytes);
        QVERIFY(result.value("message").toString().contains(folder));

        QFile service(units() + u'/' + SystemdUnitFiles::baseName(folder) + QStringLiteral(".service"));
        QVERIFY(service.open(QIODevice::ReadOnly));
        const QStringList command = SystemdUnitFiles::command(service.readAll()).value_or(QStringList());
        // The words are program, sort, folder, so the folder is at index 2. If the unit could not
        // be parsed, the list is empty and value(2) gives an empty string, which fails the
        // comparison instead of reading past the end.
        QCOMPARE(command.value(2), folder);

        const Ended listed = tidora({QStringLiteral("schedules")});
        // The text shows the odd byte as four plain characters, a backslash and xff, so the line
        // stays valid UTF-8.
        QVERIFY2(listed.out.trimmed().endsWith(QFile::encodeName(inbox.path()) + "/in\\xffbox"),
                 listed.out.constData());
        const Ended json = tidora({QStringLiteral("schedules"), QStringLiteral("--json")});
        QCOMPARE(JsonSchema::fromFile(QStringLiteral(TIDORA_OUTPUT_SCHEMA))
                     .violations(QJsonDocument::fromJson(json.out).object()),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TestScheduleCommand)
#include "test_schedule_command.moc"
