/*
 * Runs the built program as a child process and judges it by exit code, output text and the files
 * left on disk. Before each test, init() puts a fresh rule file in a temporary configuration
 * folder; tidora() starts the program against that folder and returns an Ended, and checked()
 * hands its JSON on only if the schema accepts it. TIDORA_PROGRAM and TIDORA_OUTPUT_SCHEMA are
 * macros the build has to define.
 */
#include "support/json_schema.h"
#include "support/temp_folder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

struct Ended
{
    // -1 marks a run that did not exit normally, so it equals none of the codes the tests expect.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

const QByteArray rules = "[[rule]]\n"
                         "name = \"Disk images\"\n"
                         "extensions = [\"dmg\"]\n"
                         "destination = \"Installers/{modified:yyyy}\"\n"
                         "identical = \"skip\"\n"
                         "[[rule]]\n"
                         "name = \"Leave notes\"\n"
                         "names = \"notes*\"\n"
                         "action = \"leave\"\n";

} // namespace

// The rule commands on the real program: listing and checking rule files, sorting by another one,
// and the explanations, in text and in the JSON the schema describes.
class TestRulesCommand : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempFolder> m_config;

    Ended tidora(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", m_config->path());
        environment.remove("DISPLAY");
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TIDORA_PROGRAM), arguments);
        process.waitForFinished(60000);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // Returns an empty object when the schema is violated, since QCOMPARE cannot be used in a
    // function that returns a value. The caller's next comparison then fails, for example with an
    // array size of 0 instead of 2, and the warning says why.
    static QJsonObject checked(const Ended &ended)
    {
        const QJsonObject object = QJsonDocument::fromJson(ended.out).object();
        const QStringList problems =
            JsonSchema::fromFile(QStringLiteral(TIDORA_OUTPUT_SCHEMA)).violations(object);
        if (!problems.isEmpty())
            qWarning("%s", qPrintable(problems.join(u'\n')));
        return problems.isEmpty() ? object : QJsonObject();
    }

private slots:
    void init()
    {
        m_config = std::make_unique<TempFolder>();
        m_config->write("tidora/rules.toml", rules);
    }

    void listsAndChecks()
    {
        const Ended listed = tidora({"rules"});
        QCOMPARE(listed.status, 0);
        QVERIFY(listed.out.contains("Disk images (line 1)"));
        QVERIFY2(listed.out.contains("-> move to Installers/{modified:yyyy}; identical files: skip\n"),
                 listed.out);
        const QJsonObject json = checked(tidora({"rules", "--json"}));
        QCOMPARE(json["rules"].toArray().size(), 2);
        QCOMPARE(json["rules"][0]["identical"].toString(), QStringLiteral("skip"));
        // isNull() is false for a missing key, so a rule without the setting must still list it,
        // as null.
        QVERIFY(json["rules"][1]["identical"].isNull());
        QCOMPARE(json["categories"].toArray().size(), 7);

        const QString broken = m_config->write("broken.toml", "[[rule]]\nname = \"x\"\nnames = \"a*\"\n"
                                                              "destination = \"/etc\"\n");
        const Ended check = tidora({"rules", "--check", broken});
        QCOMPARE(check.status, 2);
        // The destination is the fourth line of the broken file, after the header, name and names,
        // hence :4:.
        QVERIFY2(check.err.startsWith(("tidora: " + broken + ":4: the destination").toUtf8()), check.err);
        QCOMPARE(checked(tidora({"rules", "--check", "--json", broken}))["problems"].toArray().size(), 1);
        QCOMPARE(tidora({"rules", "--check"}).status, 0);

        // A sort by a broken file moves nothing and says why.
        TempFolder folder;
        folder.write("tool.dmg");
        const Ended sort = tidora({"sort", "--rules", broken, folder.path()});
        QCOMPARE(sort.status, 2);
        QVERIFY(sort.err.contains(":4: "));
        QCOMPARE(folder.list(), QStringList({"tool.dmg"}));
    }

    void explains()
    {
        TempFolder folder;
        folder.write("tool.dmg");
        folder.write("notes.txt");
        folder.write("photo.jpg");
        const Ended text = tidora({"sort", "--dry-run", "--explain", folder.path()});
        QCOMPARE(text.status, 0);
        QVERIFY2(text.out.contains("notes.txt stays in place, by rule \"Leave notes\""), text.out);
        QVERIFY(text.out.contains("photo.jpg -> Pictures, by the built-in table\n"));
        QVERIFY2(text.out.contains(", by rule \"Disk images\"; identical files: skip\n"), text.out);
        QVERIFY(text.out.contains("\"Disk images\": ✗ extensions"));
        const QJsonObject json = checked(tidora({"sort", "--dry-run", "--explain", "--json", folder.path()}));
        const QJsonArray files = json["explain"].toArray();
        QCOMPARE(files.size(), 3);
        // The entries come in name order, notes.txt, photo.jpg, tool.dmg, so index 2 is the disk
        // image.
        const QJsonObject tool = files[2].toObject();
        QCOMPARE(tool["file"].toString(), QString("tool.dmg"));
        QVERIFY(tool["destination"].toString().startsWith("Installers/20"));
        QCOMPARE(tool["rule"].toString(), QString("Disk images"));
        // Two of the three: notes.txt is left where it is by its rule and does not count.
        QCOMPARE(json["planned"].toInt(), 2);

        // The same folder sorted by another file, for real.
        const QString other =
            m_config->write("other.toml", "[[rule]]\nname = \"All\"\ndestination = \"Sorted\"\n");
        // The dry run moved nothing, so all three files are still here. The rule All has no
        // condition and takes notes.txt too, which shows that the configured rules do not apply
        // beside the given file.
        QCOMPARE(tidora({"sort", "--rules", other, folder.path()}).status, 0);
        QCOMPARE(folder.list("Sorted"), QStringList({"notes.txt", "photo.jpg", "tool.dmg"}));
    }
};

QTEST_GUILESS_MAIN(TestRulesCommand)
#include "test_rules_command.moc"
