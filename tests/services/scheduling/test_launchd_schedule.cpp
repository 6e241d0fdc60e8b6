/*
 * Pins down how a folder and a trigger become a launchd property list, and how that list is put in
 * place and taken away again. The first three tests use only LaunchdAgent's build, read, problem
 * and label, with nothing on disk. The last two drive LaunchdSchedule on temporary folders and
 * compare the launchctl command lines that SchedulerStandIn records. Each coroutine is run to its
 * end with QCoro::waitFor, so a check sees the finished change, and the recorded calls are cleared
 * between steps so that a comparison covers one step alone.
 */
#include "services/files/file_name_codec.h"
#include "services/scheduling/launchd_agent.h"
#include "services/scheduling/launchd_schedule.h"
#include "support/scheduler_stand_in.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QXmlStreamReader>
#include <QtTest>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sends the agent files to a folder the test owns instead of the user's LaunchAgents. The systemd
// folder is left empty because the schedule under test is the launchd one.
class FixedLocations : public ScheduleLocations
{
public:
    explicit FixedLocations(QString agents)
        : m_agents(std::move(agents))
    {}
    QString systemdUserUnits() const override { return {}; }
    QString launchAgents() const override { return m_agents; }
    QString program() const override
    {
        return QStringLiteral("/Applications/Tidora.app/Contents/MacOS/tidora");
    }

private:
    QString m_agents;
};

// The value that follows a key in the top dictionary, as the element's name and its text.
QPair<QString, QString> valueOf(const QByteArray &plist, const QString &key)
{
    // Once readElementText() has consumed a key up to its closing tag, the next start element is
    // its value.
    QXmlStreamReader xml(plist);
    while (!xml.atEnd()) {
        // The order of the conditions matters: readElementText() consumes the element, so it may
        // run only after the name has proved to be "key".
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QStringLiteral("key") &&
            xml.readElementText() == key) {
            xml.readNextStartElement();
            const QString name = xml.name().toString();
            // readElementText() fails on an element with children, so an array is told by its name
            // alone. An empty element such as true gives its name and an empty text.
            return {name, name == QStringLiteral("array") ? QString() : xml.readElementText()};
        }
    }
    // A key that is not there gives two empty strings, which match no row below, since each row
    // expects a type.
    return {};
}

} // namespace

// launchd agents, written and read back on any system, and loaded through a stand-in launchctl.
class TestLaunchdSchedule : public QObject
{
    Q_OBJECT

private slots:
    // Every folder goes through every trigger twice, once plain and once with an extra option, so
    // that escaping, arguments and trigger are checked in combination.
    void agentsReadBackAsWritten()
    {
        // The program path needs escaping too: it holds an ampersand and angle brackets.
        const QString program = QStringLiteral("/Applications/Tidora & Co/<tidora>");
        // Between them the names hold markup characters, both kinds of quote, a newline and a tab
        // that must not be folded into spaces, characters beyond ASCII, and the sequence ]]>,
        // which XML does not allow as plain text.
        const QStringList folders{
            QStringLiteral("/Users/u/Downloads"), QStringLiteral("/Users/u/<a> & \"b\" 'c'"),
            QStringLiteral("/Users/u/new\nline\ttab"), QStringLiteral("/Users/u/写真 😀 ]]>")};
        for (const QString &folder : folders) {
            // A change trigger is the strictest case, because it needs the path itself and not a
            // URL, so passing it shows that XML can carry the name.
            QVERIFY(!LaunchdAgent::problem(folder, ScheduleTrigger::onChange));
            for (const ScheduleTrigger trigger : ScheduleTriggers::values) {
                const QByteArray plist = LaunchdAgent::build(program, folder, trigger);
                const std::optional<LaunchdAgent::Agent> agent = LaunchdAgent::read(plist);
                QVERIFY2(agent, plist.constData());
                QCOMPARE(agent->label, LaunchdAgent::label(folder));
                // A change starts the watch, which sorts until the folder is quiet.
                const QStringList expected = trigger == ScheduleTrigger::onChange
                                                 ? QStringList{program, "watch", folder, "--until-idle"}
                                                 : QStringList{program, "sort", folder, "--automatic"};
                QCOMPARE(agent->arguments, expected);
                QCOMPARE(agent->trigger, trigger);
                // mid(1) drops the program and leaves the command's own arguments. With no
                // --identical option among them, the answer falls back to keepBoth.
                QCOMPARE(ScheduleTriggers::identicalOf(agent->arguments.mid(1)), IdenticalAction::keepBoth);
                // The extra option goes after the arguments the trigger sets. For a daily run that
                // makes: program, sort, folder, --automatic, --identical=skip.
                const std::optional<LaunchdAgent::Agent> skipping = LaunchdAgent::read(
                    LaunchdAgent::build(program, folder, trigger, false, {"--identical=skip"}));
                QVERIFY(skipping);
                QCOMPARE(skipping->arguments, expected + QStringList{"--identical=skip"});
                // The folder is still found when more options follow it.
                QCOMPARE(ScheduleTriggers::folderOf(skipping->arguments.mid(1)), folder);
                QCOMPARE(ScheduleTriggers::identicalOf(skipping->arguments.mid(1)), IdenticalAction::skip);
            }
        }
    }

    void eachTriggerHasItsKey_data()
    {
        QTest::addColumn<ScheduleTrigger>("trigger");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        // Intervals are in seconds: 60 * 60 = 3600 for an hour, 24 * 3600 = 86400 for a day and 7
        // * 86400 = 604800 for a week.
        QTest::newRow("hourly") << ScheduleTrigger::hourly << "StartInterval"
                                << "integer"
                                << "3600";
        QTest::newRow("daily") << ScheduleTrigger::daily << "StartInterval"
                               << "integer"
                               << "86400";
        QTest::newRow("weekly") << ScheduleTrigger::weekly << "StartInterval"
                                << "integer"
                                << "604800";
        // The value is the empty element true, so the type column carries the meaning and the text
        // is empty.
        QTest::newRow("at login") << ScheduleTrigger::atLogin << "RunAtLoad"
                                  << "true"
                                  << "";
        // Only the kind of value is compared here, since valueOf does not read what an array
        // holds.
        QTest::newRow("on change") << ScheduleTrigger::onChange << "WatchPaths"
                                   << "array"
                                   << "";
        // The change trigger writes two keys and so has two rows. launchd starts a job at most
        // once in ThrottleInterval seconds, which spaces out the runs when changes keep coming.
        QTest::newRow("quiet period") << ScheduleTrigger::onChange << "ThrottleInterval"
                                      << "integer"
                                      << "10";
    }

    void eachTriggerHasItsKey()
    {
        QFETCH(ScheduleTrigger, trigger);
        QFETCH(QString, key);
        QFETCH(QString, type);
        QFETCH(QString, value);
        const QByteArray plist =
            LaunchdAgent::build(QStringLiteral("/t"), QStringLiteral("/Users/u/In"), trigger);
        QVERIFY(plist.contains("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\""));
        QCOMPARE(valueOf(plist, key), (QPair<QString, QString>{type, value}));
        // The label is a fixed prefix and the path without its leading slash, the other slashes
        // turned into hyphens: /Users/u/In ends as Users-u-In.
        QCOMPARE(valueOf(plist, QStringLiteral("Label")).second,
                 QStringLiteral("org.tidora.Tidora.sort.Users-u-In"));
    }

    // A path XML cannot carry is named to the run by its file URL, byte for byte, and read back as
    // the path; a watched path must be the path itself, so a change trigger is refused for it.
    void foldersXmlCannotCarryAreNamedByTheirBytes()
    {
        // Three ways to fail: bytes that are not UTF-8, a control character that XML 1.0 forbids,
        // and a carriage return, which a parser turns into a line feed when it stands in the text
        // as it is. In the URLs each such byte becomes a percent escape, 0xFF for example %FF, and
        // so does the space.
        const QList<QPair<QByteArray, QString>> folders{
            {"/Users/u/bad\xff\xfe name", QStringLiteral("file:///Users/u/bad%FF%FE%20name")},
            {"/Users/u/bell\a", QStringLiteral("file:///Users/u/bell%07")},
            {"/Users/u/return\r", QStringLiteral("file:///Users/u/return%0D")}};
        for (const auto &[bytes, url] : folders) {
            const QString folder = FileNameCodec::decode(bytes);
            QVERIFY(LaunchdAgent::problem(folder, ScheduleTrigger::onChange));
            QVERIFY(!LaunchdAgent::problem(folder, ScheduleTrigger::daily));
            const QByteArray plist =
                LaunchdAgent::build(QStringLiteral("/t"), folder, ScheduleTrigger::daily);
            QVERIFY2(plist.contains("<string>" + url.toUtf8() + "</string>"), plist.constData());
            const std::optional<LaunchdAgent::Agent> agent = LaunchdAgent::read(plist);
            QVERIFY(agent);
            // Index 2 is the folder, after the program and the verb. Comparing the encoded bytes
            // shows that the URL was turned back into the very same name.
            QCOMPARE(FileNameCodec::encode(agent->arguments.value(2)), bytes);
            // The label is made from the folder and not from its URL, so whoever knows the folder
            // can work out the label.
            QCOMPARE(agent->label, LaunchdAgent::label(folder));
        }
    }

    // Follows one folder through its whole life: a weekly agent is installed, listed and removed,
    // then a login agent is installed, and last a change agent takes its place while launchctl
    // refuses.
    void bootstrapListAndBootOut()
    {
        TempFolder home;
        TempFolder inbox;
        const QString agents = home.filePath(QStringLiteral("Library/LaunchAgents"));
        SchedulerStandIn standIn;
        LaunchdSchedule schedule(nullptr, std::make_shared<FixedLocations>(agents));
        const QString folder = inbox.makeFolder(QStringLiteral("In box"));
        const QString label = LaunchdAgent::label(folder);
        const QString plist = agents + u'/' + label + QStringLiteral(".plist");
        // gui/ and the user's id name the launchd domain of that user's graphical login, where
        // agents are loaded.
        const QString domain = QStringLiteral("gui/%1").arg(::getuid());

        QCOMPARE(QCoro::waitFor(schedule.install(folder, ScheduleTrigger::weekly)).outcome,
                 ScheduleChange::Outcome::done);
        QCOMPARE(QDir(agents).entryList(QDir::Files), QStringList{label + QStringLiteral(".plist")});
        QCOMPARE(standIn.calls(), (QList<QStringList>{{"launchctl", "bootstrap", domain, plist}}));
        QVERIFY(schedule.isScheduled(folder));

        standIn.clearCalls();
        const QList<FolderSchedule> listed = QCoro::waitFor(schedule.list());
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.front().folder, folder);
        QCOMPARE(listed.front().trigger, ScheduleTrigger::weekly);
        QCOMPARE(listed.front().state, FolderSchedule::State::waiting);
        // No time of the next run is given for a launchd agent, so callers must cope with an empty
        // nextRun even when the state is waiting.
        QVERIFY(!listed.front().nextRun);
        QCOMPARE(standIn.calls(), (QList<QStringList>{{"launchctl", "print", domain + u'/' + label}}));

        standIn.clearCalls();
        QCOMPARE(QCoro::waitFor(schedule.remove(folder)).outcome, ScheduleChange::Outcome::done);
        // Unloading names the agent by domain and label, while loading named it by domain and
        // file.
        QCOMPARE(standIn.calls(), (QList<QStringList>{{"launchctl", "bootout", domain + u'/' + label}}));
        QVERIFY(!QFile::exists(plist));
        QVERIFY(QCoro::waitFor(schedule.list()).isEmpty());

        // A login agent waits for the next login, which loads it: loaded now, it would sort at once.
        standIn.clearCalls();
        QCOMPARE(QCoro::waitFor(schedule.install(folder, ScheduleTrigger::atLogin)).outcome,
                 ScheduleChange::Outcome::done);
        QVERIFY(QFile::exists(plist));
        QVERIFY(!standIn.calls().contains(QStringList{"launchctl", "bootstrap", domain, plist}));

        // launchd refusing the agent leaves its file and says how to load it.
        standIn.setUnreachable(true);
        const ScheduleChange change = QCoro::waitFor(schedule.install(folder, ScheduleTrigger::onChange));
        QCOMPARE(change.outcome, ScheduleChange::Outcome::filesOnly);
        // The command in the message has the path in single quotes, so that it can be pasted into
        // a shell even when the path holds spaces.
        QVERIFY2(change.message.contains(QStringLiteral("launchctl bootstrap %1 '%2'").arg(domain, plist)),
                 qPrintable(change.message));
        QVERIFY(QFile::exists(plist));
    }

    // The folder is looked for by its bytes, as everywhere else: one that is not UTF-8 is scheduled
    // and listed as itself, and a file is said to be no folder.
    void aFolderIsFoundByItsBytes()
    {
        TempFolder home;
        TempFolder inbox;
        SchedulerStandIn standIn;
        LaunchdSchedule schedule(nullptr, std::make_shared<FixedLocations>(home.path()));
        // The byte 0xFF never occurs in UTF-8. The folder is made with mkdir itself, so that
        // exactly these bytes reach the disk.
        const QByteArray bytes = QFile::encodeName(inbox.path()) + "/in\xff box";
        QVERIFY(::mkdir(bytes.constData(), 0700) == 0);
        const QString folder = FileNameCodec::decode(bytes);
        const ScheduleChange change = QCoro::waitFor(schedule.install(folder, ScheduleTrigger::daily));
        QCOMPARE(change.outcome, ScheduleChange::Outcome::done);
        QVERIFY(schedule.isScheduled(folder));
        const QList<FolderSchedule> listed = QCoro::waitFor(schedule.list());
        QCOMPARE(listed.size(), 1);
        QCOMPARE(FileNameCodec::encode(listed.front().folder), bytes);
        // The same folder that was just scheduled daily is refused for a change trigger, whose
        // watched path would have to be written as it is.
        QCOMPARE(QCoro::waitFor(schedule.install(folder, ScheduleTrigger::onChange)).outcome,
                 ScheduleChange::Outcome::failed);

        const QString file = inbox.write(QStringLiteral("afile.txt"));
        QCOMPARE(QCoro::waitFor(schedule.install(file, ScheduleTrigger::daily)).message,
                 QStringLiteral("Not a folder: ") + file);
    }
};

// Makes a QCoreApplication without a display, whose event loop QCoro::waitFor needs.
QTEST_GUILESS_MAIN(TestLaunchdSchedule)
#include "test_launchd_schedule.moc"
