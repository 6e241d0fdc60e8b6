/*
 * Checks how a folder path becomes the names and texts of the systemd units that sort it. Escaping
 * is tested first, then the unit names built from it, then the command line, the lines written for
 * chosen triggers, and the folders a trigger refuses. The expected values are fixed, and two of
 * the tests also ask systemd's own tools when they are installed. The tests share nothing but the
 * list of awkward folder names, which feeds both the command test and the one that hands whole
 * units to systemd-analyze.
 */
#include "services/files/file_name_codec.h"
#include "services/scheduling/systemd_escape.h"
#include "services/scheduling/systemd_unit_files.h"
#include "support/temp_folder.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Folder names a user may give, each of which would change an unquoted command.
const QStringList hostileFolders{
    QStringLiteral("/home/u/Downloads"),
    QStringLiteral("/home/u/My Files"),
    QStringLiteral("/home/u/\"quoted\" 'single'"),
    QStringLiteral("/home/u/100% done %n %%"),
    QStringLiteral("/home/u/$HOME ${USER} $$"),
    QStringLiteral("/home/u/back\\slash\\"),
    QStringLiteral("/home/u/new\nline\ttab"),
    QStringLiteral("/home/u/; rm -rf ~ ;"),
    QStringLiteral("/home/u/-dash @at :colon +plus !bang"),
    QStringLiteral("/home/u/Ünïcödé 写真 😀"),
    FileNameCodec::decode("/home/u/latin1-\xe9t\xe9"),
};

// Gives an empty string when the tool is not on the PATH. The callers test for that, one to fall
// back to fixed names and the other to skip.
QString systemdTool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

} // namespace

// The units that sort a folder unattended, checked against systemd's own tools where they are
// installed.
class TestSystemdUnits : public QObject
{
    Q_OBJECT

private slots:
    void escapesPathsAsSystemdEscapeDoes()
    {
        // Covers the root, doubled slashes, single dots, a leading dot, dashes and backslashes
        // inside a name, bytes outside ASCII and a path without a leading slash. A path with ".."
        // does not belong here: it has no escaped form, and the loop demands one for each entry.
        const QByteArrayList paths{
            "/",           "/home/u/Downloads", "/home/u/My Files", "//a///b//",
            "/a/./b/.",    "/.hidden/x",        "/a-b/c\\d",        "/\xc3\xbcn\xc3\xaf/x",
            "/100%/$HOME", "relative/path",     "/a/b:c_d.e~f",     "/tab\there/new\nline"};
        const QString tool = systemdTool("systemd-escape");
        if (tool.isEmpty())
            qInfo("systemd-escape is not installed: the escaping is checked against fixed names only");
        for (const QByteArray &path : paths) {
            // Runs before the tool is considered, so a path that cannot be escaped fails on
            // machines without systemd too.
            const std::optional<QString> escaped = SystemdEscape::path(path);
            QVERIFY2(escaped, path.constData());
            if (tool.isEmpty())
                continue;
            QProcess process;
            // The "--" ends the options, so a path that begins with a dash could not be read as
            // one.
            process.start(tool, {QStringLiteral("--path"), QStringLiteral("--"), QFile::decodeName(path)});
            QVERIFY(process.waitForFinished(10000));
            QCOMPARE(process.exitCode(), 0);
            // The tool ends its output with a newline, which chopped(1) takes off. A newline
            // inside the path comes out escaped and so does not disturb this.
            QCOMPARE(*escaped, QString::fromUtf8(process.readAllStandardOutput()).chopped(1));
        }
        QCOMPARE(SystemdEscape::path("/home/u/My Files"), QStringLiteral("home-u-My\\x20Files"));
        // A dot is escaped only at the start of the whole name. A dash in a folder's name becomes
        // \x2d, because a plain dash stands for a slash: "/a-b" and "/a/b" must not meet in one
        // name.
        QCOMPARE(SystemdEscape::path("/.hidden/a-b"), QStringLiteral("\\x2ehidden-a\\x2db"));
        // Without its slashes the root would leave an empty name, so it has a form of its own.
        QCOMPARE(SystemdEscape::path("/"), QStringLiteral("-"));
        QCOMPARE(SystemdEscape::path("/bad\xff"), QStringLiteral("bad\\xff"));
        QVERIFY(!SystemdEscape::path("/a/../b"));
    }

    void longPathsGetShortNamesThatStayApart()
    {
        // Each é is two bytes in UTF-8 and each byte takes four characters once escaped, so this
        // part alone grows to 60 * 8 = 480 characters, well past the 255 a file name may have.
        const QString deep = QStringLiteral("/home/u/") + QString(60, QChar(u'é'));
        const QString a = SystemdUnitFiles::baseName(deep + QStringLiteral("/a"));
        const QString b = SystemdUnitFiles::baseName(deep + QStringLiteral("/b"));
        // The two paths differ only in their last part, which the shortening cuts away. Only the
        // 16 hex digits at the end keep the names apart.
        QVERIFY(a != b);
        // Measured with ".service", the longest of the suffixes used, so the base name itself may
        // take 247 characters.
        QVERIFY(a.size() + QStringLiteral(".service").size() <= 255);
        // Cut between escapes, never inside one.
        QVERIFY(QRegularExpression(QStringLiteral("^tidora-sort-home-u-(\\\\xc3\\\\xa9)+-[0-9a-f]{16}$"))
                    .match(a)
                    .hasMatch());
        // A path that fits keeps its plain escaped name, without the digits.
        QCOMPARE(SystemdUnitFiles::baseName(QStringLiteral("/home/u/Downloads")),
                 QStringLiteral("tidora-sort-home-u-Downloads"));
    }

    void theCommandReadsBackAsTheFolderGiven()
    {
        // The program's path has a space and a percent sign as well, since it is quoted in the
        // same command as the folder.
        const QString program = QStringLiteral("/opt/Tidora 2/100%/tidora");
        for (const QString &folder : hostileFolders) {
            const QList<SystemdUnitFiles::File> units =
                SystemdUnitFiles::build(program, folder, ScheduleTrigger::daily);
            QCOMPARE(units.size(), 2);
            // The service comes first in the list. Its text is parsed back into arguments, so
            // quoting and parsing must agree for the folder to return unchanged.
            const std::optional<QStringList> command = SystemdUnitFiles::command(units.front().text);
            QVERIFY(command);
            QCOMPARE(*command,
                     (QStringList{program, QStringLiteral("sort"), folder, QStringLiteral("--automatic")}));
            // One line: a newline in a name never starts a line of its own.
            QCOMPARE(units.front().text.count("ExecStart="), 1);
            // The count is that of the whole service text, so a line added to or taken from the
            // service changes this number too.
            QCOMPARE(units.front().text.count('\n'), 10);
            const std::optional<QStringList> watch = SystemdUnitFiles::command(
                SystemdUnitFiles::build(program, folder, ScheduleTrigger::onChange).front().text);
            QCOMPARE(watch,
                     (QStringList{program, QStringLiteral("watch"), folder, QStringLiteral("--until-idle")}));
        }
        // Each of systemd's expansions is escaped for its own step.
        QCOMPARE(SystemdUnitFiles::execWord(u"a b%c$d\\e\"f\ng"),
                 QStringLiteral("\"a b%%c$$d\\\\e\\\"f\\ng\""));
    }

    // The names stand in the order in which the units are built. The lines are a selection, and
    // each may stand in any of the trigger's units.
    void eachTriggerWritesItsUnits_data()
    {
        QTest::addColumn<ScheduleTrigger>("trigger");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("mainUnit");
        QTest::addColumn<QStringList>("lines");
        const QString base = QStringLiteral("tidora-sort-home-u-Downloads");
        const QStringList serviceAndTimer{base + QStringLiteral(".service"), base + QStringLiteral(".timer")};
        QTest::newRow("hourly") << ScheduleTrigger::hourly << serviceAndTimer
                                << base + QStringLiteral(".timer")
                                << QStringList{"OnCalendar=hourly", "Persistent=true",
                                               "RandomizedDelaySec=60", "WantedBy=timers.target"};
        QTest::newRow("weekly") << ScheduleTrigger::weekly << serviceAndTimer
                                << base + QStringLiteral(".timer")
                                << QStringList{"OnCalendar=weekly", "Persistent=true"};
        QTest::newRow("at login") << ScheduleTrigger::atLogin
                                  << QStringList{base + QStringLiteral(".service")}
                                  << base + QStringLiteral(".service")
                                  << QStringList{"Type=oneshot", "SuccessExitStatus=SIGINT SIGTERM SIGHUP",
                                                 "WantedBy=default.target"};
        // The path unit starts the timer instead of the service, and the timer elapses a second
        // later. With RemainAfterElapse=false an elapsed timer does not stay active, so the next
        // change can start it again.
        QTest::newRow("on change") << ScheduleTrigger::onChange
                                   << (serviceAndTimer + QStringList{base + QStringLiteral(".path")})
                                   << base + QStringLiteral(".path")
                                   << QStringList{"OnActiveSec=1", "RemainAfterElapse=false",
                                                  "PathChanged=/home/u/Downloads", "Unit=" + base + ".timer",
                                                  "WantedBy=paths.target"};
    }

    void eachTriggerWritesItsUnits()
    {
        QFETCH(ScheduleTrigger, trigger);
        QFETCH(QStringList, names);
        QFETCH(QString, mainUnit);
        QFETCH(QStringList, lines);
        const QString folder = QStringLiteral("/home/u/Downloads");
        const QList<SystemdUnitFiles::File> units =
            SystemdUnitFiles::build(QStringLiteral("/usr/bin/tidora"), folder, trigger);
        QStringList written;
        QByteArray all;
        // The texts are joined and later split at newlines, which works only while each unit ends
        // with a newline. Otherwise the last line of one would run into the first of the next.
        for (const SystemdUnitFiles::File &unit : units) {
            written.append(unit.name);
            all += unit.text;
        }
        QCOMPARE(written, names);
        // The main unit is worked out from the folder and trigger alone, without building the
        // units, so it has to agree with the names above.
        QCOMPARE(SystemdUnitFiles::mainUnit(folder, trigger), mainUnit);
        // Once the package is gone, a run is skipped rather than failed.
        QVERIFY(units.front().text.split('\n').contains("ConditionFileIsExecutable=/usr/bin/tidora"));
        for (const QString &line : lines)
            QVERIFY2(all.split('\n').contains(line.toUtf8()), qPrintable(line));
    }

    void systemdAcceptsEveryUnit()
    {
        const QString analyze = systemdTool("systemd-analyze");
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed (Debian: systemd): the units are not verified");
        TempFolder work;
        // verify checks that the program exists, and that its path survives the quoting too.
        const QString program = work.write(QStringLiteral("Tidora 100% $HOME/tidora"), "#!/bin/sh\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        // One call per trigger, with the units of every folder: their names differ.
        for (const ScheduleTrigger trigger : ScheduleTriggers::values) {
            // A folder's service has the same name under each trigger, so the units of one trigger
            // must not share a directory with those of another.
            TempFolder units;
            QStringList files;
            for (const QString &folder : hostileFolders) {
                if (SystemdUnitFiles::problem(folder, trigger))
                    continue;
                // verify reads "FILE:NAME" as a file and the unit name it stands for, so a unit
                // whose name holds a colon is given through a link whose name holds none.
                for (const SystemdUnitFiles::File &unit : SystemdUnitFiles::build(program, folder, trigger)) {
                    // The number of files so far makes the link unique, and the suffix is kept
                    // from the last dot because the name may hold others: the first service is
                    // linked as "0.service".
                    const QString link =
                        QString::number(files.size()) + unit.name.mid(unit.name.lastIndexOf(u'.'));
                    units.link(link, units.write(unit.name, unit.text));
                    files.append(units.filePath(link) + u':' + unit.name);
                }
            }
            QProcess process;
            process.start(analyze, QStringList{QStringLiteral("--user"), QStringLiteral("verify")} + files);
            QVERIFY(process.waitForFinished(60000));
            const QByteArray errors = process.readAllStandardError();
            // Any message on standard error fails the test, even when the exit code is zero.
            QVERIFY2(process.exitCode() == 0 && errors.isEmpty(),
                     qPrintable(ScheduleTriggers::name(trigger) + u'\n' + QString::fromUtf8(errors)));
        }
    }

    // PathChanged= takes the rest of its line as the path, without quotes. A newline would end it,
    // a trailing space would be stripped and a trailing backslash would join the next line to it.
    // The daily trigger accepts the newline because there the folder stands only in the quoted
    // command.
    void foldersAPathUnitCannotWatchAreRefused()
    {
        QVERIFY(SystemdUnitFiles::problem(QStringLiteral("/home/u/new\nline"), ScheduleTrigger::onChange));
        QVERIFY(SystemdUnitFiles::problem(QStringLiteral("/home/u/trailing "), ScheduleTrigger::onChange));
        QVERIFY(SystemdUnitFiles::problem(QStringLiteral("/home/u/end\\"), ScheduleTrigger::onChange));
        QVERIFY(SystemdUnitFiles::problem(FileNameCodec::decode("/home/u/\xff"), ScheduleTrigger::onChange));
        QVERIFY(!SystemdUnitFiles::problem(QStringLiteral("/home/u/new\nline"), ScheduleTrigger::daily));
        QVERIFY(
            !SystemdUnitFiles::problem(QStringLiteral("/home/u/100% $x \"q\""), ScheduleTrigger::onChange));
    }
};

QTEST_GUILESS_MAIN(TestSystemdUnits)
#include "test_systemd_units.moc"
