/*
 * Runs the built program as a child process, as a script or a person would, and checks its exit
 * status, its output, the files it moved and its journal. Cases that need just the result go
 * through tidora(), which waits for the end and returns an Ended for jsonOf() and countsByFolder()
 * to take apart; onTerminal() does the same on a pseudo-terminal. Cases that act while the program
 * works hold a QProcess themselves. Calls given the same data folder share one journal, so their
 * order matters; calls given none use the environment's journal.
 */
#include "services/files/file_name_codec.h"
#include "services/journal/journal.h"
#include "services/journal/journal_location.h"
#include "services/journal/journal_lock.h"
#include "support/json_schema.h"
#include "support/temp_folder.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a program left behind when it ended. A status of -1 means that there is no exit code to
// compare, as after a signal, the time limit or a failed fork; it matches none of the statuses the
// cases expect.
struct Ended
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The environment of a session without any display: over SSH, from cron, in a service.
QProcessEnvironment headless()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: set to offscreen, for instance, it would let Qt open a window
    // without any display, and the case about the missing display would not see its message.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// Runs the program with pipes for its output, as a script would; `dataHome` gives it a journal of its own.
Ended tidora(const QStringList &arguments, const QString &dataHome = {})
{
    QProcess process;
    QProcessEnvironment environment = headless();
    // Without a dataHome the program inherits the setting of the test itself, so
    // JournalLocation::defaultPath(), called in the test, leads to the journal that the program
    // wrote.
    if (!dataHome.isEmpty())
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TIDORA_PROGRAM), arguments);
    // A program that hangs is killed after a minute and waited for, so that the case fails on the
    // status of -1 instead of holding up the whole suite.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(10000);
        return {};
    }
    // QProcess has a meaningful exit code after a normal exit alone, so a crash is turned into -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// Parses the whole of standard output, so text before or after the object is a parse error as
// well. Bad output gives a warning that shows it and an empty object, in which the keys the caller
// compares are then missing.
QJsonObject jsonOf(const Ended &ended)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(ended.out, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning("not one JSON object: %s", ended.out.constData());
    return document.object();
}

// Per category folder, the count under `key` of each category that has one.
QJsonObject countsByFolder(const QJsonObject &result, const char *key)
{
    // A missing key reads as 0, and zeros are left out, so the result can be compared with a
    // literal that names just the folders concerned. An empty object means that no category has
    // such a count.
    QJsonObject counts;
    for (const QJsonValue &category : result["categories"].toArray()) {
        if (const int count = category[key].toInt(); count > 0)
            counts.insert(category["folder"].toString(), count);
    }
    return counts;
}

// Runs the program on a pseudo-terminal, as a person at a terminal would, and reads all it writes.
Ended onTerminal(const QStringList &arguments)
{
    // The pointers in argv lead into these byte arrays, so the list is filled completely before
    // the first pointer is taken, and it lives until execv has copied the text.
    QList<QByteArray> bytes;
    for (const QString &argument : arguments)
        bytes << argument.toLocal8Bit();
    std::vector<char *> argv;
    const QByteArray program(TIDORA_PROGRAM);
    argv.push_back(const_cast<char *>(program.constData()));
    for (QByteArray &argument : bytes)
        argv.push_back(argument.data());
    // This null pointer is how execv finds the end of the arguments.
    argv.push_back(nullptr);

    int master = -1;
    winsize size{};
    // A fixed size, so that the progress line has the same room wherever the tests run.
    size.ws_col = 100;
    size.ws_row = 24;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    // From here to _exit() the code runs in the child, whose standard streams are the new
    // terminal. execv returns just when it failed; _exit(127) then ends the child without running
    // the exit handlers and buffers it inherited from the test, and the parent sees 127 as the
    // status.
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        execv(argv[0], argv.data());
        _exit(127);
    }
    Ended ended;
    if (pid < 0)
        return ended;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        pollfd readable{master, POLLIN, 0};
        if (poll(&readable, 1, 1000) < 0 && errno != EINTR)
            break;
        char buffer[4096];
        // On Linux the master side reports EIO, not an end of file, once the child's side is
        // closed. An error other than EAGAIN or EINTR is therefore the ordinary end of the output
        // here, not a failure.
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0)
            ended.out.append(buffer, got);
        else if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            break; // the child has closed the terminal
        if (waited.elapsed() > 60000) {
            kill(pid, SIGKILL);
            break;
        }
    }
    close(master);
    int status = 0;
    // Reaps the child, so that no zombie is left, and fetches its status. One ended by a signal,
    // as after the SIGKILL above, has no exit code and gives -1.
    waitpid(pid, &status, 0);
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended;
}

} // namespace

// Qt Test runs each private slot as a case, in the order declared. A slot whose name ends in _data
// is no case of its own: it fills the table whose rows the slot of the same name without the
// ending is run with, fetching them by QFETCH. A QCOMPARE or QVERIFY that does not hold leaves the
// slot at once.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // With pipes for its output the program prints the result line alone, without any progress,
    // and leaves standard error empty. The second run shows that sorted files are not found again
    // in their category folders, and that finding nothing to do still ends with status 0.
    void sortsAndPrintsOnlyTheResult()
    {
        TempFolder folder;
        for (const char *name : {"a.jpg", "b.pdf", "c.zip"})
            folder.write(name);
        const Ended ended = tidora({"sort", folder.path()});
        QCOMPARE(ended.status, 0);
        QCOMPARE(ended.out, QByteArray("Successfully sorted 3 files!\n"));
        QCOMPARE(ended.err, QByteArray());
        QCOMPARE(folder.list(), (QStringList{"Archives", "Documents", "Pictures"}));

        const Ended again = tidora({"sort", folder.path()});
        QCOMPARE(again.status, 0);
        QCOMPARE(again.out, QByteArray("0 files found\n"));
    }

    void jsonTellsCountsFailuresAndTheRun()
    {
        TempFolder folder;
        // One outcome or more of each sort: a.jpg and b.png go to Pictures and c.pdf to Documents,
        // which makes 3 moved; taken.pdf fails, and song.mp3.part is left as a download under way.
        // Together these are the five files.
        for (const char *name : {"a.jpg", "b.png", "c.pdf", "taken.pdf", "song.mp3.part"})
            folder.write(name);
        folder.makeFolder("Documents/taken.pdf"); // a folder holds the name the file would get
        const Ended ended = tidora({"sort", "--json", folder.path()});
        QCOMPARE(ended.status, 1);
        QCOMPARE(ended.err, QByteArray());
        // A single line break means that the object is on one line, so a script can read one
        // result per line.
        QCOMPARE(ended.out.count('\n'), 1);
        const QJsonObject result = jsonOf(ended);
        QCOMPARE(result["status"].toString(),
                 QStringLiteral("Sorted 3 files, 1 failed, 1 in use left in place"));
        QCOMPARE(result["moved"].toInt(), 3);
        QCOMPARE(result["failed"].toInt(), 1);
        QCOMPARE(result["in_use"].toInt(), 1);
        QCOMPARE(countsByFolder(result, "moved"), (QJsonObject{{"Pictures", 2}, {"Documents", 1}}));
        const QJsonArray failures = result["failures"].toArray();
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0].toObject()["file"].toString(), QStringLiteral("taken.pdf"));
        // The wording of the reason is left open here; the case asks just that there is one.
        QVERIFY(!failures[0].toObject()["reason"].toString().isEmpty());
        QCOMPARE(result["in_use_files"].toArray(), QJsonArray{"song.mp3.part"});

        // The run is the journal's, as the window's runs are, marked as typed by the user.
        Journal journal(JournalLocation::defaultPath());
        // The id in the output has to lead to this very run in the journal, which is how a script
        // can later name the run to undo.
        const std::optional<JournalRun> run = journal.run(result["run_id"].toInteger());
        QVERIFY(run);
        QCOMPARE(run->origin, RunOrigin::commandLine);
        QCOMPARE(run->moved, 3);
        journal.close();
    }

    void dryRunMovesNothing()
    {
        TempFolder folder;
        for (const char *name : {"a.jpg", "b.pdf", "c.pdf"})
            folder.write(name);
        const Ended plain = tidora({"sort", "--dry-run", folder.path()});
        QCOMPARE(plain.status, 0);
        QCOMPARE(plain.out, QByteArray("Dry run completed - Preview 3 files to be sorted\n"));
        // The options stand after the folder here and before it above: their place must not
        // matter.
        const QJsonObject result = jsonOf(tidora({"sort", folder.path(), "--dry-run", "--json"}));
        QCOMPARE(result["planned"].toInt(), 3);
        QCOMPARE(countsByFolder(result, "planned"), (QJsonObject{{"Pictures", 1}, {"Documents", 2}}));
        QCOMPARE(countsByFolder(result, "moved"), QJsonObject());
        // isNull() is false for a key that is missing, so this asks for run_id to be there with
        // the value null. A preview moves nothing and so has no run that could be undone.
        QVERIFY(result["run_id"].isNull());
        QCOMPARE(folder.list(), (QStringList{"a.jpg", "b.pdf", "c.pdf"}));
    }

    void automaticRunsAreJournaledAsSuch()
    {
        TempFolder folder;
        folder.write("a.jpg");
        // The option changes nothing but the origin kept in the journal: without it, the same
        // command is recorded as commandLine.
        const QJsonObject result = jsonOf(tidora({"sort", "--automatic", "--json", folder.path()}));
        Journal journal(JournalLocation::defaultPath());
        const std::optional<JournalRun> run = journal.run(result["run_id"].toInteger());
        QVERIFY(run);
        QCOMPARE(run->origin, RunOrigin::unattended);
        journal.close();
    }

    void errorsAreOneLineNamingWhatFailed()
    {
        TempFolder folder;
        const QString missing = folder.filePath("nowhere");
        // A run that cannot start ends with 2 and says why on standard error alone. Standard
        // output stays empty, so a script reading it does not take the message for a result.
        const Ended gone = tidora({"sort", missing});
        QCOMPARE(gone.status, 2);
        QCOMPARE(gone.out, QByteArray());
        QCOMPARE(gone.err, "tidora: Folder does not exist: " + missing.toUtf8() + "\n");

        // A file where a category folder belongs stops the run: nothing would go there.
        folder.write("a.jpg");
        // A plain file now has the name of the folder that a.jpg would go to, so the folder cannot
        // be made. Having no extension, the file is not one to be sorted itself.
        folder.write("Pictures", "not a folder");
        const Ended stopped = tidora({"sort", folder.path()});
        QCOMPARE(stopped.status, 2);
        QCOMPARE(stopped.err.count('\n'), 1);
        QVERIFY2(stopped.err.startsWith("tidora: ") && stopped.err.contains("Pictures"),
                 stopped.err.constData());
        // A run that had started and then stopped tells it twice: as its result on standard
        // output, and as one line on standard error. The case above, which never started, has the
        // second alone.
        QVERIFY(stopped.out.startsWith("Error sorting files: "));
        QVERIFY(folder.exists("a.jpg"));

        // A journal that cannot be written leaves the run undoable: it says so, once.
        QVERIFY(QFile::remove(folder.filePath("Pictures")));
        // A plain file given as the data folder can hold nothing below it, so the journal cannot
        // be made there. It lies in the folder being sorted, but having no extension it is not
        // counted: a.jpg remains the one file sorted.
        const QString unwritable = folder.write("data", "not a folder");
        const Ended unjournaled = tidora({"sort", folder.path()}, unwritable);
        // Going without undo is a warning, not a failure: the files were sorted, so the status
        // stays 0.
        QCOMPARE(unjournaled.status, 0);
        QCOMPARE(unjournaled.out, "Successfully sorted 1 files!\n");
        QCOMPARE(unjournaled.err.count('\n'), 1);
        QVERIFY2(unjournaled.err.startsWith("tidora: Undo is unavailable: ") &&
                     unjournaled.err.contains(unwritable.toUtf8()),
                 unjournaled.err.constData());
        QVERIFY(folder.exists("Pictures/a.jpg"));
    }

    void usageErrors_data()
    {
        // Each row is wrong by its words alone. Folders such as /a need not exist, since the
        // command line is judged before any folder is looked at; otherwise the rows would end with
        // 2, as a missing folder does, and not with 64.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no folder") << QStringList{"sort"};
        QTest::newRow("two folders") << QStringList{"sort", "/a", "/b"};
        QTest::newRow("unknown option") << QStringList{"sort", "--fast", "/a"};
        QTest::newRow("unknown command") << QStringList{"tidy", "/a"};
        QTest::newRow("option without command") << QStringList{"--json"};
        QTest::newRow("run id not a number") << QStringList{"undo", "last"};
        QTest::newRow("two run ids") << QStringList{"undo", "1", "2"};
        QTest::newRow("watch without folder") << QStringList{"watch"};
        QTest::newRow("watch two folders") << QStringList{"watch", "/a", "/b"};
        QTest::newRow("depth not a number") << QStringList{"sort", "--recursive=all", "/a"};
        QTest::newRow("depth zero") << QStringList{"watch", "--recursive=0", "/a"};
    }

    // Into subfolders, a dry run tells each file by its path and where it goes, and the folders it
    // entered and skipped; without the option it prints as it always has.
    void aRecursiveDryRunShowsEachFileAndTheFolders()
    {
        TempFolder data;
        TempFolder folder;
        for (const char *name :
             {"a.jpg", "Trip/img.jpg", "Trip/Day 1/notes.txt", ".cache/x.jpg", "raw/y.jpg"})
            folder.write(QString::fromLatin1(name));
        // Without the option the subfolders are not entered, so of the five files a.jpg alone is
        // counted.
        QCOMPARE(tidora({"sort", "--dry-run", folder.path()}, data.path()).out,
                 QByteArray("Dry run completed - Preview 1 files to be sorted\n"));

        // Trip and Trip/Day 1 are entered, which makes 2; .cache is skipped as a system folder and
        // raw as excluded, which makes 2 more. That leaves a.jpg and the two files under Trip, 3
        // in all. With the structure kept, the path below the folder is repeated under the
        // category.
        const Ended ended = tidora(
            {"sort", "--dry-run", "--recursive", "--keep-structure", "--exclude", "raw", folder.path()},
            data.path());
        QCOMPARE(ended.status, 0);
        QList<QByteArray> lines = ended.out.split('\n');
        // The lines are taken from the end: first the empty piece that split() leaves after the
        // last line break, then the status, then the summary of the subfolders. What remains is
        // one line per file, sorted here because the order of the files is not part of the check.
        // Capitals sort first, so Trip comes before a.jpg.
        QCOMPARE(lines.takeLast(), QByteArray());
        QCOMPARE(lines.takeLast(), QByteArray("Dry run completed - Preview 3 files to be sorted"));
        QCOMPARE(lines.takeLast(),
                 QByteArray(
                     "Subfolders: 2 entered, 2 skipped (version control, build or system: 1, excluded: 1)"));
        std::sort(lines.begin(), lines.end());
        QCOMPARE(lines,
                 (QList<QByteArray>{"Trip/Day 1/notes.txt -> Documents/Trip/Day 1/notes.txt",
                                    "Trip/img.jpg -> Pictures/Trip/img.jpg", "a.jpg -> Pictures/a.jpg"}));

        const JsonSchema schema = JsonSchema::fromFile(QStringLiteral(TIDORA_OUTPUT_SCHEMA));
        // One level deep and without the exclusion, Trip and raw are entered and Trip/Day 1 is
        // skipped for its depth. The three files are a.jpg, Trip/img.jpg and raw/y.jpg: again 3,
        // but not the same ones as above.
        const QJsonObject json =
            jsonOf(tidora({"sort", "--json", "--dry-run", "--recursive=1", folder.path()}, data.path()));
        QVERIFY2(schema.violations(json).isEmpty(), qPrintable(schema.violations(json).join(u'\n')));
        QCOMPARE(json["files"].toArray().size(), 3);
        QCOMPARE(json["subfolders"]["entered"].toInt(), 2);
        QCOMPARE(json["subfolders"]["skipped"]["depth"].toInt(), 1);
        QCOMPARE(json["planned"].toInt(), 3);
    }

    // Asked to, a real run removes the subfolders it emptied and says how many; its undo makes them
    // again.
    void aRecursiveRunRemovesTheFoldersItEmptied()
    {
        TempFolder data;
        TempFolder folder;
        // Trip/Day 1 loses its one file, and Trip then holds nothing but that empty folder, so
        // both go: 2 removed. Keep loses song.mp3, but .hidden is not sorted and so keeps its
        // folder in place.
        for (const char *name : {"Trip/Day 1/img.jpg", "Trip/notes.txt", "Keep/.hidden", "Keep/song.mp3"})
            folder.write(QString::fromLatin1(name));
        const QJsonObject json = jsonOf(
            tidora({"sort", "--json", "--recursive", "--remove-empty-folders", folder.path()}, data.path()));
        const JsonSchema schema = JsonSchema::fromFile(QStringLiteral(TIDORA_OUTPUT_SCHEMA));
        QVERIFY2(schema.violations(json).isEmpty(), qPrintable(schema.violations(json).join(u'\n')));
        QCOMPARE(json["moved"].toInt(), 3);
        QCOMPARE(json["removed_folders"].toInt(), 2);
        QCOMPARE(json["status"].toString(),
                 QStringLiteral("Successfully sorted 3 files! Removed 2 emptied subfolders."));
        QVERIFY(!folder.exists("Trip") && folder.exists("Keep/.hidden"));
        QVERIFY(tidora({"history"}, data.path()).out.contains(", 2 emptied subfolders removed"));
        // No id is needed: the data folder is this case's own, and its journal holds this one run.
        QCOMPARE(tidora({"undo"}, data.path()).status, 0);
        QVERIFY(folder.exists("Trip/Day 1/img.jpg") && folder.exists("Trip/notes.txt"));
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        const Ended ended = tidora(arguments);
        // 64 sets a wrong command line apart from 1, where some files failed, and from 2, where
        // the command could not do its work. A script can thus tell its own mistake from trouble
        // with the files.
        QCOMPARE(ended.status, 64);
        QCOMPARE(ended.err.count('\n'), 1);
        QVERIFY2(ended.err.startsWith("tidora: ") && ended.err.contains("--help"), ended.err.constData());
        // Without --json nothing goes to standard output; with it, the error's object.
        QCOMPARE(ended.out.isEmpty(), !arguments.contains("--json"));
    }

    void historyListsTheJournalNewestFirst()
    {
        TempFolder data;
        const Ended none = tidora({"history"}, data.path());
        // An empty history is an answer and not an error, so the status is 0.
        QCOMPARE(none.status, 0);
        QCOMPARE(none.out, QByteArray("No sort runs yet\n"));
        QVERIFY(!data.exists("Tidora/journal.sqlite")); // looking made no journal

        TempFolder folder;
        folder.write("a.jpg");
        folder.write("b.pdf");
        QCOMPARE(tidora({"sort", folder.path()}, data.path()).status, 0);
        folder.write("c.zip");
        // The second run differs from the first in origin and count, unattended with 1 file
        // against command line with 2, so the two lines of the history cannot be mistaken for each
        // other when their order is checked.
        const QJsonObject last =
            jsonOf(tidora({"sort", "--automatic", "--json", folder.path()}, data.path()));

        const Ended listed = tidora({"history"}, data.path());
        QCOMPARE(listed.status, 0);
        const QList<QByteArray> lines = listed.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains("unattended") && lines[0].contains("1 moved") &&
                     lines[0].endsWith(folder.path().toUtf8()),
                 lines[0].constData());
        QVERIFY2(lines[1].contains("command line") && lines[1].contains("2 moved"), lines[1].constData());

        const QJsonObject json = jsonOf(tidora({"history", "--json", "--limit", "1"}, data.path()));
        const QJsonArray runs = json["runs"].toArray();
        // A limit of 1 must keep the newest run and drop the older one, which the id taken from
        // the last sort proves.
        QCOMPARE(runs.size(), 1);
        const QJsonObject run = runs[0].toObject();
        QCOMPARE(run["id"].toInteger(), last["run_id"].toInteger());
        QCOMPARE(run["moved"].toInt(), 1);
        QCOMPARE(run["automatic"].toBool(), true);
        QCOMPARE(countsByFolder(run, "moved"), (QJsonObject{{"Archives", 1}}));

        QCOMPARE(tidora({"history", "--limit", "none"}, data.path()).status, 64);
    }

    void undoTakesARunBackOnce()
    {
        TempFolder data;
        TempFolder folder;
        folder.write("a.jpg", "picture");
        folder.write("b.pdf", "paper");
        folder.makeFolder("Documents"); // the user's: stays after the undo
        QCOMPARE(tidora({"sort", folder.path()}, data.path()).status, 0);
        // The list names what lies at the top: both files have gone, and Pictures was made by the
        // run. Documents was there before it, which is the difference the undo has to respect.
        QCOMPARE(folder.list(), (QStringList{"Documents", "Pictures"}));

        // With no run named, the last run is undone.
        const Ended undone = tidora({"undo"}, data.path());
        QCOMPARE(undone.status, 0);
        QCOMPARE(undone.out, QByteArray("Successfully restored 2 files!\n"));
        QCOMPARE(undone.err, QByteArray());
        // Pictures, made by the run, is removed again once empty, while the user's Documents stays
        // although it is empty too.
        QCOMPARE(folder.list(), (QStringList{"Documents", "a.jpg", "b.pdf"}));
        QCOMPARE(folder.read("a.jpg"), QByteArray("picture"));

        // An undone run stays the last one of the journal, so a second undo meets it again and
        // refuses. The files, back in their places, must not be touched by that.
        const Ended twice = tidora({"undo"}, data.path());
        QCOMPARE(twice.status, 2);
        QCOMPARE(twice.out, QByteArray("Error restoring files: the run was undone already\n"));
        QCOMPARE(twice.err.count('\n'), 1);
        QVERIFY2(twice.err.startsWith("tidora: ") && twice.err.contains(folder.path().toUtf8()),
                 twice.err.constData());
        QCOMPARE(folder.list(), (QStringList{"Documents", "a.jpg", "b.pdf"}));
    }

    void undoOfANamedRunLeavesChangedFilesAndSaysWhy()
    {
        TempFolder data;
        TempFolder folder;
        for (const char *name : {"a.jpg", "b.jpg", "c.zip"})
            folder.write(name, "first");
        const QJsonObject sorted = jsonOf(tidora({"sort", "--json", folder.path()}, data.path()));
        // After this second sort the first run is no longer the last, so the undo has to be given
        // its id. The file d.pdf belongs to the later run and must stay in Documents.
        folder.write("d.pdf");
        QCOMPARE(tidora({"sort", folder.path()}, data.path()).status, 0);

        // Of the first run's three files, b.jpg now has other content and c.zip is gone, which
        // leaves a.jpg as the one that can be restored: 1 restored, 2 failed, status 1. Putting
        // b.jpg back would pass off the changed file as the one that was moved.
        folder.write("Pictures/b.jpg", "changed since");
        QVERIFY(QFile::remove(folder.filePath("Archives/c.zip")));
        const Ended ended =
            tidora({"undo", "--json", QString::number(sorted["run_id"].toInteger())}, data.path());
        QCOMPARE(ended.status, 1);
        QCOMPARE(ended.err, QByteArray());
        const QJsonObject result = jsonOf(ended);
        QCOMPARE(result["status"].toString(), QStringLiteral("Restored 1 files, 2 failed"));
        QCOMPARE(result["run_id"].toInteger(), sorted["run_id"].toInteger());
        QCOMPARE(result["restored"].toInt(), 1);
        QCOMPARE(result["failed"].toInt(), 2);
        QCOMPARE(result["failures"].toArray(),
                 (QJsonArray{QJsonObject{{"file", "b.jpg"}, {"reason", "changed since the run"}},
                             QJsonObject{{"file", "c.zip"}, {"reason", "no longer there"}}}));
        // The later run stays sorted; the undone one's emptied folder is gone.
        QCOMPARE(folder.list(), (QStringList{"Documents", "Pictures", "a.jpg"}));
    }

    void aSortFinishesAnUndoCutShortFirst()
    {
        TempFolder data;
        TempFolder folder;
        folder.write("a.jpg", "picture");
        folder.write("b.pdf", "paper");
        const QJsonObject sorted = jsonOf(tidora({"sort", "--json", folder.path()}, data.path()));
        const qint64 first = sorted["run_id"].toInteger();
        {
            // An undo begun by a program that died before it restored anything.
            Journal journal(data.path() + QStringLiteral("/Tidora/journal.sqlite"));
            // The token names the program that holds the undo. No running program has this one, so
            // the undo counts as cut short, with both files still in their category folders.
            QVERIFY(journal.beginUndo(first, QDateTime::currentDateTimeUtc(), QStringLiteral("gone")));
            journal.close();
        }

        // A preview and the history move nothing: they say that the undo waits for the next run.
        const Ended preview = tidora({"sort", "--dry-run", "--json", folder.path()}, data.path());
        // The notice goes to standard error and does not change the status, so the JSON on
        // standard output stays one object.
        QCOMPARE(preview.status, 0);
        QCOMPARE(preview.err, "tidora: The undo of run " + QByteArray::number(first) +
                                  " was cut short: the next real run or undo finishes it\n");
        QCOMPARE(jsonOf(preview)["unfinished"].toArray(),
                 (QJsonArray{QJsonObject{{"run_id", first}, {"what", "undo"}}}));
        const Ended listed = tidora({"history"}, data.path());
        QVERIFY2(listed.out.contains("undo cut short: the next real run or undo finishes it"),
                 listed.out.constData());
        QCOMPARE(folder.list(), (QStringList{"Documents", "Pictures"}));

        const Ended ended = tidora({"sort", "--json", folder.path()}, data.path());
        QCOMPARE(ended.status, 0);
        const QJsonObject result = jsonOf(ended);
        // The count of 2 proves the order. The undo is finished first, which puts a.jpg and b.pdf
        // back, and the sort then finds and moves both. Without the undo the folder would have had
        // nothing left to sort.
        QCOMPARE(result["status"].toString(), QStringLiteral("Successfully sorted 2 files!"));
        QVERIFY(result["run_id"].toInteger() > first);
        QCOMPARE(folder.list(), (QStringList{"Documents", "Pictures"}));
        Journal journal(data.path() + QStringLiteral("/Tidora/journal.sqlite"));
        const std::optional<JournalRun> undone = journal.run(first);
        QVERIFY(undone && undone->isUndone());
    }

    // A run whose program was killed is interrupted as soon as no program holds it, and looking at
    // the history settles nothing: the journal keeps it for the next run or undo.
    void theHistoryTellsAKilledRunFromOneUnderWay()
    {
        TempFolder data;
        const QString path = data.path() + QStringLiteral("/Tidora/journal.sqlite");
        // The test holds this lock itself and so plays a program that is still running. A run
        // begun with the lock's token is under way; the one begun with the token "gone" has no
        // living holder and counts as interrupted, although the journal records both in the same
        // state.
        const std::unique_ptr<JournalLock> live = JournalLock::take(path);
        QVERIFY(live);
        qint64 killed = 0;
        {
            Journal journal(path);
            killed =
                journal.beginRun("/k", RunOrigin::commandLine, 3, QDateTime::currentDateTimeUtc(), "gone")
                    .value_or(0);
            QVERIFY(journal.beginRun("/l", RunOrigin::commandLine, 3, QDateTime::currentDateTimeUtc(),
                                     live->token()));
            journal.close();
        }
        const QList<QByteArray> lines = tidora({"history"}, data.path()).out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains("0 moved, under way"), lines[0].constData());
        QVERIFY2(lines[1].contains("0 moved, interrupted: the next real run or undo settles it"),
                 lines[1].constData());
        const QJsonArray runs = jsonOf(tidora({"history", "--json"}, data.path()))["runs"].toArray();
        QCOMPARE(runs[0]["state"].toString(), QStringLiteral("running"));
        QCOMPARE(runs[1]["state"].toString(), QStringLiteral("interrupted"));
        QCOMPARE(runs[1]["recovery_pending"].toBool(), true);
        Journal journal(path);
        // The journal still says running: "interrupted" is worked out when the history is shown
        // and is not written back.
        QCOMPARE(journal.run(killed)->state, JournalRun::State::running);
        journal.close();
    }

    void undoOfNoSuchRunSaysSo()
    {
        TempFolder data;
        // Unlike a second undo of the same run, which prints a result line as well, an undo
        // without any run to act on leaves standard output empty. It must not create a journal
        // just to find out that there is none.
        const Ended none = tidora({"undo"}, data.path());
        QCOMPARE(none.status, 2);
        QCOMPARE(none.out, QByteArray());
        QCOMPARE(none.err, QByteArray("tidora: No sort runs yet\n"));
        QVERIFY(!data.exists("Tidora/journal.sqlite"));

        TempFolder folder;
        folder.write("a.jpg");
        QCOMPARE(tidora({"sort", folder.path()}, data.path()).status, 0);
        const Ended unknown = tidora({"undo", "999"}, data.path());
        QCOMPARE(unknown.status, 2);
        QCOMPARE(unknown.out, QByteArray());
        QCOMPARE(unknown.err, QByteArray("tidora: Cannot undo: the journal holds no run 999\n"));
        // The unknown id must not fall back to the last run, which would have taken a.jpg out of
        // Pictures.
        QCOMPARE(folder.list(), QStringList{"Pictures"});
    }

    // Help and version are answers that were asked for, so they go to standard output with status
    // 0, for the program as a whole and for each command tried here.
    void helpAndVersion()
    {
        const Ended help = tidora({"--help"});
        QCOMPARE(help.status, 0);
        QVERIFY(help.out.contains("sort"));
        const Ended sortHelp = tidora({"sort", "--help"});
        QCOMPARE(sortHelp.status, 0);
        for (const char *option : {"--dry-run", "--json", "--automatic", "--no-wait"})
            QVERIFY2(sortHelp.out.contains(option), option);
        const Ended undoHelp = tidora({"undo", "--help"});
        QCOMPARE(undoHelp.status, 0);
        QVERIFY(undoHelp.out.contains("run-id") && undoHelp.out.contains("--json"));
        const Ended version = tidora({"--version"});
        QCOMPARE(version.status, 0);
        QVERIFY(version.out.startsWith("tidora "));
    }

    // Ctrl-C, a logout or `systemctl stop` in the middle of a run: the run ends after the file under
    // way, says what it did, is journaled as stopped, and the program then ends as the signal asked.
    void aSignalStopsTheRunAfterTheFileUnderWay()
    {
        TempFolder folder;
        TempFolder data;
        const QByteArray root = QFile::encodeName(folder.path());
        // Enough files that the run is still at work when the signal arrives. Even numbers become
        // pictures and odd ones documents, so two category folders are to be expected in a run
        // that gets far enough.
        constexpr int total = 30000;
        for (int i = 0; i < total; ++i) {
            const QByteArray name = root + "/file " + QByteArray::number(i) + (i % 2 ? ".pdf" : ".jpg");
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        QProcess process;
        QProcessEnvironment environment = headless();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TIDORA_PROGRAM), {"sort", folder.path(), "--json"});
        QVERIFY(process.waitForStarted());
        // The first category folder appears with the run's first move.
        QElapsedTimer waited;
        waited.start();
        // Looking every half millisecond keeps the time between the first move and the signal
        // short. The limit of a minute ends the wait if the program never moves anything, and the
        // checks below then fail.
        while (!folder.exists("Pictures") && !folder.exists("Documents") && waited.elapsed() < 60000)
            QThread::usleep(500);
        QVERIFY(::kill(static_cast<pid_t>(process.processId()), SIGTERM) == 0);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit); // ended by the signal, after its report

        // jsonOf() reads nothing but the output, so the status of 0 here is a filler; how the
        // program ended is checked above.
        const QJsonObject result = jsonOf({0, process.readAllStandardOutput(), {}});
        const int moved = result.value("moved").toInt();
        // Both bounds are strict: 0 would mean that the signal came before the first move, and
        // 30000 that it came after the last. In either case nothing was stopped halfway.
        QVERIFY2(moved > 0 && moved < total, qPrintable(QString::number(moved)));
        QCOMPARE(result.value("status").toString(), QStringLiteral("Sorted %1 files, stopped").arg(moved));
        QCOMPARE(folder.list("Pictures").size() + folder.list("Documents").size(), moved);
        // Nothing lost, nothing twice; a run stopped after its first move made one category folder.
        const int categoryFolders = int(folder.exists("Pictures")) + int(folder.exists("Documents"));
        // The top of the folder holds the files not moved yet and the category folders, which are
        // subtracted. With 1200 files moved into two folders, for example, the list has 28802
        // entries, and 28800 = 30000 - 1200 remain.
        QCOMPARE(folder.list().size() - categoryFolders, total - moved);

        const QJsonObject history = jsonOf(tidora({"history", "--json"}, data.path()));
        const QJsonObject run = history.value("runs").toArray().first().toObject();
        // The history has to tell the same run as the output did, with the same count, so the
        // journal was brought up to date before the signal ended the program.
        QCOMPARE(run.value("id").toInteger(), result.value("run_id").toInteger());
        QCOMPARE(run.value("moved").toInt(), moved);
        QCOMPARE(run.value("state").toString(), QStringLiteral("stopped"));
        QCOMPARE(run.value("stop_error").toString(), QStringLiteral("Stopped by the user"));
    }

    // `tidora watch` sorts what lies there and what arrives, a line per run, until a signal ends it,
    // at once while idle; with --until-idle it ends by itself once everything is sorted.
    void watchSortsWhatArrivesUntilStopped()
    {
        TempFolder folder;
        TempFolder data;
        folder.write("a.jpg");
        QProcess process;
        QProcessEnvironment environment = headless();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TIDORA_PROGRAM), {"watch", folder.path()});
        QVERIFY(process.waitForStarted());
        // Waiting for the first file before writing the second makes two runs of one file each.
        // Written together, both might be sorted in a single run, and the output would have one
        // line.
        QTRY_VERIFY_WITH_TIMEOUT(folder.exists("Pictures/a.jpg"), 20000);
        folder.write("b.txt");
        QTRY_VERIFY_WITH_TIMEOUT(folder.exists("Documents/b.txt"), 20000);
        // The line "Successfully sorted 1 files!" has 28 characters and a line break, so two runs
        // print 2 * 29 = 58 bytes. The file shows up in its folder before its run has reported, so
        // without this wait the signal could cut off the second line.
        QTRY_COMPARE_WITH_TIMEOUT(process.bytesAvailable(), qint64(2 * 29), 20000);
        QVERIFY(::kill(static_cast<pid_t>(process.processId()), SIGINT) == 0);
        QVERIFY(process.waitForFinished(20000));
        // QProcess calls it a crash when a signal ends a program, which is what is wanted here: a
        // shell can see that the watch was interrupted.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.readAllStandardOutput(),
                 "Successfully sorted 1 files!\nSuccessfully sorted 1 files!\n");
        const QJsonArray runs = jsonOf(tidora({"history", "--json"}, data.path())).value("runs").toArray();
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs.first().toObject().value("automatic").toBool(), true);

        folder.write("c.mp3");
        // The folder holds c.mp3 before this watch starts, so it sorts that one file, finds
        // nothing more to wait for and ends with 0, without a signal.
        const Ended idle = tidora({"watch", folder.path(), "--until-idle"}, data.path());
        QCOMPARE(idle.status, 0);
        QCOMPARE(idle.out, "Successfully sorted 1 files!\n");
        QVERIFY(folder.exists("Music/c.mp3"));
        // A folder that is not there fails the command, but not the schedule's watch that a card
        // taken out started; the system's own folders are never watched.
        const QString missing = folder.filePath("nowhere");
        const Ended gone = tidora({"watch", missing});
        QCOMPARE(gone.status, 2);
        QCOMPARE(gone.err, "tidora: Folder does not exist: " + missing.toUtf8() + "\n");
        QCOMPARE(tidora({"watch", missing, "--until-idle"}).status, 0);
        QCOMPARE(tidora({"watch", "/etc"}).status, 2);
    }

    void aTerminalIsShownProgress()
    {
        TempFolder folder;
        constexpr int files = 3000;
        for (int i = 0; i < files; ++i)
            folder.write(QStringLiteral("file%1.txt").arg(i));
        QElapsedTimer clock;
        clock.start();
        // After its last redraw the program returns to the start of the line and erases it with
        // the escape sequence ESC [ K, so that the result takes the place of the progress and does
        // not stand behind the rest of it.
        const Ended ended = onTerminal({"sort", folder.path()});
        const qint64 elapsedMs = clock.elapsed();
        QCOMPARE(ended.status, 0);
        // A terminal turns each line break into a carriage return and a line break.
        QVERIFY2(ended.out.endsWith("\r\x1b[KSuccessfully sorted 3000 files!\r\n"),
                 ended.out.right(200).constData());
        QVERIFY2(ended.out.contains("/3,000 files"), ended.out.left(300).constData());
        QVERIFY(ended.out.contains("[########################] 3,000/3,000 files"));
        // Redrawn at most ten times a second, and once more for the last file.
        const qsizetype redraws = ended.out.count("\r[");
        QVERIFY(redraws >= 1);
        QVERIFY2(redraws <= elapsedMs / 100 + 2, qPrintable(QString::number(redraws)));

        // An undo shows the window's first text, then its progress, the same way.
        const Ended undone = onTerminal({"undo"});
        // The undo names neither run nor data folder, so it takes the last run of the
        // environment's journal. That is the sort just made, as long as nothing else writes to
        // this journal in between.
        QCOMPARE(undone.status, 0);
        QVERIFY2(undone.out.startsWith("\rRestoring files..."), undone.out.left(200).constData());
        QVERIFY(undone.out.contains("[########################] 3,000/3,000 files"));
        QVERIFY2(undone.out.endsWith("\r\x1b[KSuccessfully restored 3000 files!\r\n"),
                 undone.out.right(200).constData());
        // All 3000 files are back and no category folder is left, or the count would be higher.
        QCOMPARE(folder.list().size(), files);
    }

    // Every outcome of every command is one object that the schema in docs describes, whose
    // exit_status is the program's, and a sort's keys are the same whether it runs dry or not.
    void jsonOutputKeepsItsSchema()
    {
        const JsonSchema schema = JsonSchema::fromFile(QStringLiteral(TIDORA_OUTPUT_SCHEMA));
        TempFolder data;
        TempFolder folder;
        for (const char *name : {"a.jpg", "b.pdf", "c.mp3", "song.mp3.part", "taken.pdf"})
            folder.write(name);
        folder.makeFolder("Documents/taken.pdf");
        const QString file = folder.write("notes.txt.d");
        // The order counts, since all commands share a folder and a journal: the sort gives the
        // history and the first plain undo something to work on, and the second plain undo then
        // meets a run already undone. The command with --explain has to stay last, because it is
        // looked up below as the last of the list.
        const QList<QStringList> commands{
            {"sort", "--json", "--dry-run", folder.path()},
            {"sort", "--json", folder.path()},
            {"sort", "--json", folder.filePath("nowhere")},
            {"sort", "--json", file},
            {"sort", "--json"},
            {"sort", "--json", "--fast", folder.path()},
            {"--json"},
            {"history", "--json"},
            {"history", "--json", "--limit", "0"},
            {"undo", "--json", "999"},
            {"undo", "--json"},
            {"undo", "--json"},
            {"undo", "--json", "-5"},
            {"schedule", "--json", file, "--daily"},
            {"schedule", "--json", folder.path()},
            {"rules", "--json"},
            {"rules", "--json", "--check"},
            {"sort", "--json", "--dry-run", "--explain", folder.path()},
        };
        QHash<QString, QStringList> keysOfSort;
        for (const QStringList &arguments : commands) {
            const Ended ended = tidora(arguments, data.path());
            const QString what = arguments.join(u' ');
            QVERIFY2(ended.out.endsWith('\n') && ended.out.count('\n') == 1, qPrintable(what));
            const QJsonObject object = jsonOf(ended);
            const QStringList problems = schema.violations(object);
            QVERIFY2(problems.isEmpty(), qPrintable(what + u'\n' + problems.join(u'\n')));
            // A script that has kept just the output can rely on it for the status as well.
            QCOMPARE(object["exit_status"].toInt(), ended.status);
            // Failed files are counted, not an error; a run that could not start or stopped is one.
            QCOMPARE(object["error"].isNull(), ended.status == 0 || ended.status == 1);
            if (object["command"] == QJsonValue("sort") && ended.status != 64)
                keysOfSort.insert(what, object.keys());
        }
        // Seven commands are plain sorts without --explain or with it; two of them, without a
        // folder and with --fast, end with 64 and are left out. The five are the preview, the real
        // run, the two that name no folder to sort, and the one with --explain.
        QCOMPARE(keysOfSort.size(), 5);
        // --explain adds its own key, and nothing else changes.
        QStringList explained = keysOfSort.take(commands.back().join(u' '));
        explained.removeOne(QStringLiteral("explain"));
        // keys() returns the names sorted, so equal lists mean the same set of keys, whatever the
        // outcome of the sort was.
        for (const QStringList &keys : std::as_const(keysOfSort))
            QCOMPARE(keys, explained);
    }

    // A download under way stays for the next run: not a failure, neither in the exit status (a
    // schedule's service would be marked failed) nor in the journal and the history.
    void filesInUseAreNotFailures()
    {
        TempFolder data;
        TempFolder folder;
        folder.write("a.jpg");
        folder.write("film.mkv.part");
        const Ended ended = tidora({"sort", "--automatic", folder.path()}, data.path());
        QCOMPARE(ended.status, 0);
        QCOMPARE(ended.out, QByteArray("Sorted 1 files, 1 in use left in place\n"));
        // The second run finds the download alone: it moves nothing, leaves 1 in use and still
        // ends with 0. It is journaled all the same, which gives the history its line with 0
        // moved.
        const Ended json = tidora({"sort", "--json", folder.path()}, data.path());
        QCOMPARE(json.status, 0);
        QCOMPARE(jsonOf(json)["exit_status"].toInt(), 0);

        const Ended listed = tidora({"history"}, data.path());
        QVERIFY2(listed.out.contains("0 moved, 1 in use left in place") &&
                     listed.out.contains("1 moved, 1 in use left in place") && !listed.out.contains("failed"),
                 listed.out.constData());
        // The newest run is first in the list, so last() is the first sort, which moved a.jpg.
        const QJsonObject run =
            jsonOf(tidora({"history", "--json"}, data.path()))["runs"].toArray().last().toObject();
        QCOMPARE(run["failed"].toInt(), 0);
        QCOMPARE(run["in_use"].toInt(), 1);
        // The download is counted under Others, in the category its own ending gives it, and not
        // under the category of a film.
        QCOMPARE(countsByFolder(run, "in_use"), (QJsonObject{{"Others", 1}}));
        QCOMPARE(countsByFolder(run, "failed"), QJsonObject());
    }

    // Copies of files already sorted are counted on the run's line of the history and in its JSON,
    // apart from the files moved, as the sort's own status said them.
    void theHistoryCountsIdenticalFiles_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("line");
        // The count has a key of its own for each action, so the row names the one that must be
        // set.
        QTest::addColumn<QString>("key");
        QTest::newRow("left in place") << "skip" << QByteArray("Sorted 1 files, 1 identical left in place\n")
                                       << QByteArray("1 moved, 1 identical left in place") << "identical";
        QTest::newRow("moved to the Trash")
            << "trash" << QByteArray("Sorted 1 files, 1 identical moved to the Trash\n")
            << QByteArray("1 moved, 1 identical moved to the Trash") << "trashed";
    }

    void theHistoryCountsIdenticalFiles()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        TempFolder data;
        TempFolder folder;
        folder.write("photo.jpg", "the same picture");
        // The same name and the same content already lie where photo.jpg would go, which makes it
        // a copy. The file notes.txt is there so that the run also has 1 file to move.
        folder.write("Pictures/photo.jpg", "the same picture");
        folder.write("notes.txt");
        const Ended ended = tidora({"sort", "--identical", action, folder.path()}, data.path());
        QCOMPARE(ended.status, 0);
        QCOMPARE(ended.out, status);

        const Ended listed = tidora({"history"}, data.path());
        QVERIFY2(listed.out.contains(line) && !listed.out.contains("failed"), listed.out.constData());
        const QJsonObject run =
            jsonOf(tidora({"history", "--json"}, data.path()))["runs"].toArray().first().toObject();
        QCOMPARE(run["moved"].toInt(), 1);
        QCOMPARE(run[key].toInt(), 1);
        // The other key has to be 0, so that a copy is not counted both as left in place and as
        // trashed.
        QCOMPARE(run[key == "identical" ? "trashed" : "identical"].toInt(), 0);
        QCOMPARE(countsByFolder(run, qPrintable(key)), (QJsonObject{{"Pictures", 1}}));
    }

    void outputThatCannotBeWrittenFails()
    {
        TempFolder data;
        for (const QStringList &arguments : {QStringList{"history", "--json"}, QStringList{"--version"}}) {
            QProcess process;
            QProcessEnvironment environment = headless();
            environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
            process.setProcessEnvironment(environment);
            // On Linux each write to /dev/full fails with "No space left on device". Output that
            // is buffered may meet the error as late as its final flush, so the program has to
            // check that too, or it would end with 0 having said nothing.
            process.setStandardOutputFile(QStringLiteral("/dev/full"));
            process.start(QStringLiteral(TIDORA_PROGRAM), arguments);
            QVERIFY(process.waitForFinished(60000));
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), 2);
            QCOMPARE(process.readAllStandardError(),
                     QByteArray("tidora: write error: No space left on device\n"));
        }
    }

    void messagesAsAnAdministratorExpects_data()
    {
        // The status decides where the text is looked for: with 0 it must begin standard output
        // and standard error must be empty; otherwise it must begin the single line on standard
        // error.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("said"); // the beginning of standard output, or of the error
        QTest::newRow("version of a command")
            << QStringList{"sort", "--version"} << 0 << QByteArray("tidora ");
        QTest::newRow("help-all of a command")
            << QStringList{"sort", "--help-all"} << 0 << QByteArray("Usage: tidora [options] sort folder");
        QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("Usage: tidora [options]");
        QTest::newRow("help of history")
            << QStringList{"history", "-h"} << 0 << QByteArray("Usage: tidora [options] history");
        QTest::newRow("a negative run id") << QStringList{"undo", "-5"} << 64
                                           << QByteArray("tidora: not a run id: -5 (run ids are 1 or more)");
        QTest::newRow("a limit too large") << QStringList{"history", "--limit", "99999999999"} << 64
                                           << QByteArray("tidora: --limit 99999999999 is too large");
        // The path holds a line break, a tab and the escape sequence that clears a terminal. Shown
        // as \n, \t and \x1b, they keep the message on one line and cannot act on the terminal it
        // is read on.
        QTest::newRow("a path with a line break")
            << QStringList{"sort", "/tmp/no\nsuch\tfolder\x1b[2J"} << 2
            << QByteArray("tidora: Folder does not exist: /tmp/no\\nsuch\\tfolder\\x1b[2J\n");
    }

    void messagesAsAnAdministratorExpects()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QByteArray, said);
        const Ended ended = tidora(arguments);
        QCOMPARE(ended.status, status);
        if (status == 0) {
            QVERIFY2(ended.out.startsWith(said), ended.out.constData());
            QCOMPARE(ended.err, QByteArray());
        } else {
            QVERIFY2(ended.err.startsWith(said), ended.err.constData());
            QCOMPARE(ended.err.count('\n'), 1);
        }
    }

    // Over SSH, the first thing typed: no display for the window, said in one line, not an abort.
    void withoutADisplayTheWindowSaysSoInOneLine()
    {
        QProcess process;
        process.setProcessEnvironment(headless());
        process.start(QStringLiteral(TIDORA_PROGRAM), QStringList());
        QVERIFY(process.waitForFinished(60000));
        // Qt on its own aborts when it finds no display to connect to, which QProcess would report
        // as a crash. A normal exit with 2 shows that the program noticed before that.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 2);
        const QByteArray err = process.readAllStandardError();
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.startsWith("tidora: no display for the window") && err.contains("tidora --help"),
                 err.constData());
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }

    // A path is bytes: a folder whose name is not UTF-8 is sorted, listed, undone, and shown escaped.
    void aFolderWhosePathIsNotUtf8()
    {
        TempFolder data;
        TempFolder parent;
        // The bytes ff and fe occur nowhere in valid UTF-8, so this name cannot pass through an
        // ordinary conversion and come back unchanged. The folder and its file are made by system
        // calls, which take the bytes as they are.
        const QByteArray bytes = QFile::encodeName(parent.path()) + "/bad\xff\xfe name";
        QVERIFY(::mkdir(bytes.constData(), 0700) == 0);
        const int fd = ::open((bytes + "/a.jpg").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        // The backslashes are doubled, so this is the visible text \xff\xfe and not the two bytes:
        // the form in which messages show the path.
        const QByteArray shown = QFile::encodeName(parent.path()) + "/bad\\xff\\xfe name";

        // From inside it, as "." too.
        QProcess process;
        QProcessEnvironment environment = headless();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        process.setProcessEnvironment(environment);
        // The child inherits the working directory the test has when it starts, so the test enters
        // the folder for just that moment and then leaves it for /, before the temporary folder is
        // removed.
        QVERIFY(::chdir(bytes.constData()) == 0);
        process.start(QStringLiteral(TIDORA_PROGRAM), {"sort", "--dry-run", "."});
        QVERIFY(::chdir("/") == 0);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardOutput(),
                 QByteArray("Dry run completed - Preview 1 files to be sorted\n"));

        // QProcess passes arguments as UTF-8; a shell passes the bytes, as this script does.
        const auto run = [&](const QList<QByteArray> &arguments) {
            // The single quotes keep the shell from interpreting the bytes, which holds as long as
            // no argument contains such a quote itself. With exec the program takes the place of
            // the shell, so the exit code is its own.
            QByteArray line =
                "XDG_DATA_HOME='" + QFile::encodeName(data.path()) + "' exec '" TIDORA_PROGRAM "'";
            for (const QByteArray &argument : arguments)
                line += " '" + argument + "'";
            QFile script(data.filePath("run.sh"));
            if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate) || script.write(line) != line.size())
                return Ended{};
            // Closing writes out what QFile has buffered; before that the shell could find the
            // script empty.
            script.close();
            QProcess shell;
            shell.setProcessEnvironment(headless());
            shell.start(QStringLiteral("/bin/sh"), {script.fileName()});
            shell.waitForFinished(60000);
            return Ended{shell.exitCode(), shell.readAllStandardOutput(), shell.readAllStandardError()};
        };
        QCOMPARE(run({"sort", bytes}).out, QByteArray("Successfully sorted 1 files!\n"));
        QVERIFY(::access((bytes + "/Pictures/a.jpg").constData(), F_OK) == 0);
        const Ended listed = run({"history"});
        QVERIFY2(listed.out.trimmed().endsWith(shown), listed.out.constData());
        const QJsonObject json = jsonOf(run({"history", "--json"}));
        // The JSON has to be exact where the text is made readable: encoding the folder's name
        // gives back the very bytes, so a script can open the folder it was told of.
        QCOMPARE(FileNameCodec::encode(json["runs"][0]["folder"].toString()), bytes);
        QCOMPARE(run({"undo"}).out, QByteArray("Successfully restored 1 files!\n"));
        QVERIFY(::access((bytes + "/a.jpg").constData(), F_OK) == 0);
        // The part that does not exist lies below the odd name, so the error message has to escape
        // the path as well.
        const Ended missing = run({"sort", bytes + "/gone"});
        QCOMPARE(missing.err, "tidora: Folder does not exist: " + shown + "/gone\n");
        // Named by its file URL, as a launchd agent names it.
        QCOMPARE(
            run({"sort", "--dry-run", FileNameCodec::toFileUrl(FileNameCodec::decode(bytes)).toUtf8()}).out,
            QByteArray("Dry run completed - Preview 1 files to be sorted\n"));
    }
};

// The guiless main sets up a QCoreApplication, so the tests themselves need no display and can run
// where the program they start has none.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
