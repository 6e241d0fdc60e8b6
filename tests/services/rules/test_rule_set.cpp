/*
 * Checks how rule files are parsed, refused and applied. Most tests pass TOML text to
 * RuleSet::parse(), describe a file by a RuleSubject made of folder, subfolder, name, size and
 * modification time, and compare the Placement that place() returns; explain() and FolderScanJob
 * are held to the same answers. The time of the run is handed in as march2026 instead of being
 * read from the clock, so ages and dated folders come out the same on every day. Real files are
 * written where content matters, for MIME types and EXIF dates; elsewhere a subject may name a
 * file that does not exist.
 */
#include "services/files/posix_file_system.h"
#include "services/rules/photo_date.h"
#include "services/rules/rule_set.h"
#include "services/rules/rule_subject.h"
#include "services/sorting/folder_scan_job.h"
#include "support/temp_folder.h"

#include <QMimeDatabase>
#include <QtTest>
#include <exiv2/exiv2.hpp>
#include <sys/stat.h>

namespace {

// The example of the README, whose comments say what each rule does.
const QByteArray example =
    "[[category]]\n"
    "name = \"Installers\"                 # shown in the window\n"
    "folder = \"Installers\"               # made in the chosen folder\n"
    "icon = \"install_desktop\"            # a glyph of the icon set\n"
    "color = \"#FF8E44AD\"\n"
    "\n"
    "[[rule]]\n"
    "name = \"Invoices by year\"\n"
    "names = [\"invoice-*.pdf\", \"Invoice *.pdf\"]     # globs, case ignored\n"
    "destination = \"Documents/Invoices/{modified:yyyy}\"\n"
    "\n"
    "[[rule]]\n"
    "name = \"Disk images\"\n"
    "extensions = [\"dmg\", \"iso\"]\n"
    "category = \"Installers\"\n"
    "\n"
    "[[rule]]\n"
    "name = \"Leave screenshots\"\n"
    "names = [\"Screenshot*\"]\n"
    "action = \"leave\"\n"
    "\n"
    "[[rule]]\n"
    "name = \"Large videos\"\n"
    "extensions = [\"mp4\", \"mkv\"]\n"
    "larger_than = \"1 GiB\"               # also smaller_than; older_than / newer_than = \"30 days\"\n"
    "destination = \"Videos/Large\"\n"
    "\n"
    "[[rule]]\n"
    "name = \"Photos by month taken\"\n"
    "mime = \"image/*\"                    # also name_regex, modified_after / modified_before = "
    "\"2024-01-01\"\n"
    "destination = \"Pictures/{taken:yyyy}/{taken:MM}\"\n";

// Widened before the shift, so that 2 * GiB in the tests is worked out in 64 bits; it would not
// fit an int.
constexpr qint64 GiB = qint64(1) << 30;

// Milliseconds to nanoseconds, the unit of modification times in a RuleSubject. A qint64 of
// nanoseconds reaches to the year 2262.
qint64 nsOf(const QDateTime &time)
{
    return time.toMSecsSinceEpoch() * 1'000'000;
}

// Noon in local time, so the date formats as 2026-03-14 in whatever zone the tests run.
const qint64 march2026 = nsOf(QDateTime(QDate(2026, 3, 14), QTime(12, 0)));

// Null when the text has a problem, so callers check the result before using it; the problems are
// printed first, which tells why that check failed.
std::shared_ptr<const RuleSet> parsed(const QByteArray &text)
{
    RuleSet::Loaded loaded = RuleSet::parse(text);
    for (const RuleProblem &problem : loaded.problems)
        qWarning("%d: %s", problem.line, qPrintable(problem.message));
    return loaded.ruleSet;
}

// A JPEG of no pixels at all, which exiv2 reads and writes EXIF data in all the same.
void writeJpeg(const QString &path, const char *original, const char *created)
{
    // A null date leaves its tag out, which is how the tests make a photo without it. A QVERIFY
    // that fails in here ends only the helper.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex("ffd8ffd9"));
    // Closed so that the bytes are on disk, not in QFile's buffer, when exiv2 opens the same path.
    file.close();
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    Exiv2::ExifData data;
    if (original)
        data["Exif.Photo.DateTimeOriginal"] = original;
    if (created)
        data["Exif.Photo.DateTimeDigitized"] = created;
    // Changes only the image object in memory; the file gets the data from writeMetadata() below.
    image->setExifData(data);
    image->writeMetadata();
}

// Puts segments of application data of `bytes` in all between a JPEG's start and its EXIF data, or
// for less than 0 that many bytes after its end, as some cameras and editors do.
void pad(const QString &path, int bytes)
{
    // Reads the whole file, builds the longer content in memory and writes it over the old from
    // the start. The content only grows, so nothing of the old file is left behind its end.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray data = file.readAll();
    QVERIFY(data.startsWith("\xff\xd8"));
    // For -200000 this adds 200000 zero bytes after the end, and the EXIF data stays where it was.
    if (bytes < 0) {
        data.append(QByteArray(-bytes, '\0'));
    } else {
        QByteArray segments;
        // A segment's length field has 16 bits, so larger paddings are split: 70000 becomes one
        // segment of 65535 and one of 4465.
        for (int left = bytes; left > 0; left -= 0xFFFF) {
            const int length = std::min(left, 0xFFFF);
            // The length goes high byte first and counts its own two bytes but not the marker, so
            // length - 2 bytes of filler follow. For 4465 the two bytes are 17 and 113.
            segments += QByteArray("\xff\xe3") + char(length >> 8) + char(length & 0xFF) +
                        QByteArray(length - 2, 'p');
        }
        // Position 2 is right behind the start checked above, so everything after it, the EXIF
        // data included, moves back.
        data.insert(2, segments);
    }
    // readAll() left the position at the end; writing there would append a second copy.
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(data), data.size());
}

} // namespace

class TestRuleSet : public QObject
{
    Q_OBJECT

private slots:
    // Each row holds a text, the line of its first problem counted from 1, and a fragment of the
    // message, so the wording around it may change.
    void problemsHaveTheirLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("broken TOML") << QByteArray("[[rule]]\nname = \"a\nx") << 2 << "string";
        // The two empty lines count, so the line reported is the one an editor shows.
        QTest::newRow("unknown top key") << QByteArray("\n\nrules = 1") << 3 << "unknown key \"rules\"";
        QTest::newRow("unknown rule key") << QByteArray("[[rule]]\nextension = [\"a\"]\ncategory = \"Code\"")
                                          << 2 << "unknown key \"extension\"";
        QTest::newRow("no action") << QByteArray("\n[[rule]]\nname = \"x\"\nnames = [\"a*\"]") << 2
                                   << "needs a destination";
        // The line is that of the faulty key, 4, not that of the table it belongs to.
        QTest::newRow("bad size") << QByteArray("[[rule]]\ncategory = \"Code\"\n\nlarger_than = \"big\"") << 4
                                  << "size";
        // An age needs a unit: the bare number 30 is refused, though a size may be a bare number
        // of bytes.
        QTest::newRow("bad age") << QByteArray("[[rule]]\ncategory = \"Code\"\nolder_than = 30") << 3
                                 << "age";
        QTest::newRow("bad date") << QByteArray("[[rule]]\ncategory = \"Code\"\nmodified_after = \"soon\"")
                                  << 3 << "date";
        QTest::newRow("bad regex") << QByteArray("[[rule]]\ncategory = \"Code\"\nname_regex = \"(a\"") << 3
                                   << "regular expression";
        QTest::newRow("bad mime") << QByteArray("[[rule]]\ncategory = \"Code\"\nmime = \"image\"") << 3
                                  << "MIME";
        QTest::newRow("unknown category")
            << QByteArray("[[rule]]\ncategory = \"Nope\"") << 2 << "no category";
        QTest::newRow("bad action") << QByteArray("[[rule]]\naction = \"delete\"") << 2
                                    << "\"move\" or \"leave\"";
        QTest::newRow("bad identical")
            << QByteArray("[[rule]]\ncategory = \"Code\"\n\nidentical = \"delete\"") << 4
            << "\"keep-both\", \"skip\" or \"trash\", not \"delete\"";
        QTest::newRow("leave with destination")
            << QByteArray("[[rule]]\naction = \"leave\"\ndestination = \"A\"") << 3
            << "leaves files in place";
        QTest::newRow("category twice")
            << QByteArray("[[category]]\nname = \"A\"\n[[category]]\nname = \"a\"") << 4 << "written twice";
        // A built-in category may be given other extensions, but its folder is fixed.
        QTest::newRow("built-in folder") << QByteArray("[[category]]\nname = \"Images\"\nfolder = \"Fotos\"")
                                         << 3 << "only the extensions";
        QTest::newRow("bad colour") << QByteArray("[[category]]\nname = \"A\"\ncolor = \"red\"") << 3
                                    << "colour";
        QTest::newRow("bad glyph") << QByteArray("[[category]]\nname = \"A\"\nicon = \"Not A Glyph\"") << 3
                                   << "glyph";
        // A category's folder is held inside the chosen folder too, as a rule's destination is.
        QTest::newRow("category folder outside")
            << QByteArray("[[category]]\nname = \"A\"\nfolder = \"../A\"") << 3 << "refused";
        QTest::newRow("unknown field") << QByteArray("[[rule]]\ndestination = \"A/{year}\"") << 2 << "{year}";
        // The double brackets make a list of tables, where the settings have to be one table.
        QTest::newRow("settings as a list")
            << QByteArray("[[settings]]\ninclude_subfolders = true") << 1 << "[settings] table";
        QTest::newRow("unknown setting")
            << QByteArray("[settings]\n\nrecurse = true") << 3 << "unknown key \"recurse\" in the settings";
        QTest::newRow("negative depth") << QByteArray("[settings]\nsubfolder_depth = -1") << 2 << "levels";
        QTest::newRow("setting not a boolean")
            << QByteArray("[settings]\nkeep_folder_structure = \"yes\"") << 2 << "true or false";
    }

    void settingsTakeScansIntoSubfolders()
    {
        const RuleSet::Loaded loaded =
            RuleSet::parse("[settings]\ninclude_subfolders = true\nsubfolder_depth = 2\n"
                           "keep_folder_structure = true\ncross_file_systems = true\n"
                           "remove_empty_folders = true\nexclude_folders = [\"Projects\", \"*/raw\"]\n");
        QVERIFY(loaded.ruleSet);
        // Settings alone keep the built-in table, and its speed.
        QVERIFY(loaded.ruleSet->isBuiltIn());
        // A reference into the rule set, valid as long as loaded keeps it.
        const SubfolderOptions &options = loaded.ruleSet->subfolders();
        QVERIFY(options.include && options.keepStructure && options.crossFileSystems &&
                options.removeEmptied);
        QCOMPARE(options.depth, 2);
        QCOMPARE(options.exclusions, (QStringList{"Projects", "*/raw"}));
        // An empty text gives the defaults. The temporary rule set lives to the end of this
        // expression, so the reference taken from it is good for the comparison.
        QVERIFY(RuleSet::parse("").ruleSet->subfolders() == SubfolderOptions());
    }
    // Looks at the first problem only; a text may have more after it.
    void problemsHaveTheirLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QString, message);
        const RuleSet::Loaded loaded = RuleSet::parse(text);
        QVERIFY(!loaded.ruleSet); // never half a rule set
        QVERIFY(!loaded.problems.isEmpty());
        QCOMPARE(loaded.problems.front().line, line);
        QVERIFY2(loaded.problems.front().message.contains(message),
                 qPrintable(loaded.problems.front().message));
        // describe() begins with file and line, as in "rules.toml:3", and section(':', 0, 1) cuts
        // out just those two parts.
        QCOMPARE(RuleSet::describe("rules.toml", loaded.problems.front()).section(':', 0, 1),
                 QString("rules.toml:%1").arg(line));
    }

    // Each row is a destination and a fragment of the reason for refusing it. They are refused
    // when the file is read, before any file is sorted.
    void refusedDestinations_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("reason");
        // A ".." is refused wherever it stands, not only at the front.
        QTest::newRow("parent") << "Documents/../.."
                                << "..";
        QTest::newRow("parent first") << "../Elsewhere"
                                      << "..";
        QTest::newRow("absolute") << "/tmp/x"
                                  << "absolute";
        // A leading "~" is treated like an absolute path, neither expanded nor taken as a folder's
        // name.
        QTest::newRow("home") << "~/x"
                              << "absolute";
        QTest::newRow("empty component") << "Documents//Invoices"
                                         << "empty folder name";
        QTest::newRow("dot component") << "Documents/./Invoices"
                                       << "\".\"";
        QTest::newRow("empty") << ""
                               << "empty";
        // One more than the 255 bytes that common Linux file systems allow for a name.
        QTest::newRow("too long") << QString(256, 'a') << "longer";
        QTest::newRow("control character") << "Docs\tIn"
                                           << "control";
        // A slash in the format would make one field two folders deep, such as 2026/03; two fields
        // with a slash between them do that openly.
        QTest::newRow("slash in a date") << "A/{modified:yyyy/MM}"
                                         << "\"/\"";
        QTest::newRow("unclosed") << "A/{modified:yyyy"
                                  << "\"}\"";
    }
    void refusedDestinations()
    {
        QFETCH(QString, destination);
        QFETCH(QString, reason);
        const QByteArray text =
            "[[rule]]\nname = \"r\"\n\ndestination = \"" + destination.toUtf8().replace("\t", "\\t") + "\"\n";
        const RuleSet::Loaded loaded = RuleSet::parse(text);
        QVERIFY(!loaded.ruleSet);
        // Exactly one: a refused destination must not also be reported as a missing one.
        QCOMPARE(loaded.problems.size(), 1);
        QCOMPARE(loaded.problems.front().line, 4);
        QVERIFY2(loaded.problems.front().message.contains(reason),
                 qPrintable(loaded.problems.front().message));
    }

    // The README shows the example these tests hold to what its comments say.
    void theReadmeShowsTheTestedExample()
    {
        QFile readme(QStringLiteral(TIDORA_README));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QByteArray text = readme.readAll();
        // The search for the fence starts at this heading, so an earlier TOML block in the README
        // is not taken by mistake.
        const qsizetype section = text.indexOf("## Your own rules");
        // The 8 skips "```toml\n" itself. A fence not found would give -1 + 8 = 7, which the
        // comparison with section below is there to catch.
        const qsizetype begin = text.indexOf("```toml\n", section) + 8;
        const qsizetype end = text.indexOf("```", begin);
        QVERIFY(section > 0 && begin > section && end > begin);
        // Compared byte for byte, comments and spaces included, so the README and the constant
        // above have to be changed together.
        QCOMPARE(text.mid(begin, end - begin), example);
    }

    void noFileIsTheBuiltInTable()
    {
        TempFolder folder;
        // This file is never created: a missing rule file is no problem but the normal case of a
        // user without rules.
        const RuleSet::Loaded missing = RuleSet::load(folder.filePath("rules.toml"));
        folder.write("empty.toml", "# nothing yet\n");
        const RuleSet::Loaded empty = RuleSet::load(folder.filePath("empty.toml"));
        for (const RuleSet::Loaded &loaded : {missing, empty}) {
            QVERIFY(loaded.problems.isEmpty());
            QVERIFY(loaded.ruleSet->isBuiltIn());
            // Without rules of the user's own the built-in table applies whether presets are on or
            // off; compare "presets off" in the example below, where a file no rule takes stays.
            for (const bool presets : {true, false}) {
                // A new subject for each pass, so nothing looked up about the file in one pass can
                // serve the next.
                RuleSubject photo(folder.path(), {}, "a.JPG", 10, march2026);
                const Placement placement = loaded.ruleSet->place(photo, presets, march2026);
                // Compares addresses: the placement points at the built-in category itself, not at
                // a copy.
                QCOMPARE(placement.category, &FileCategoryConfig::forCategory(FileCategory::images));
                QCOMPARE(placement.destination, QString("Pictures"));
                // Without an extension the table has nothing to go by, and the file stays where it
                // is.
                RuleSubject bare(folder.path(), {}, "README", 10, march2026);
                QCOMPARE(loaded.ruleSet->place(bare, presets, march2026).outcome,
                         Placement::Outcome::leftUnmatched);
            }
        }
    }

    // Every rule of the example does what its comment says; files by name and size alone, the
    // photo by its content.
    void theExampleWorks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("presets");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("category");
        const int moved = int(Placement::Outcome::moved);
        const int left = int(Placement::Outcome::leftByRule);
        const int unmatched = int(Placement::Outcome::leftUnmatched);
        // The year comes from the modification time, march2026. The rule names no category, so it
        // is found by the extension.
        QTest::newRow("invoice") << "invoice-0042.pdf" << qint64(10) << true << moved
                                 << "Documents/Invoices/2026"
                                 << "Documents";
        QTest::newRow("Invoice, case ignored")
            << "INVOICE 7.PDF" << qint64(10) << true << moved << "Documents/Invoices/2026"
            << "Documents";
        // Neither invoice pattern fits, so the file falls through all rules to the presets.
        QTest::newRow("other pdf") << "manual.pdf" << qint64(10) << true << moved << "Documents"
                                   << "Documents";
        QTest::newRow("disk image") << "tool.dmg" << qint64(10) << true << moved << "Installers"
                                    << "Installers";
        QTest::newRow("iso") << "debian.ISO" << qint64(10) << true << moved << "Installers"
                             << "Installers";
        QTest::newRow("screenshot") << "Screenshot 2024-03-12.png" << qint64(10) << true << left << ""
                                    << "";
        QTest::newRow("large video") << "film.mkv" << 2 * GiB << true << moved << "Videos/Large"
                                     << "Videos";
        // larger_than is strict, so a file of exactly 1 GiB misses the rule and goes to the
        // presets' Videos.
        QTest::newRow("exactly 1 GiB") << "film.mp4" << GiB << true << moved << "Videos"
                                       << "Videos";
        // The photo has no EXIF dates, so year and month are read from its name.
        QTest::newRow("photo by name")
            << "IMG_20240312_101500.jpg" << qint64(10) << true << moved << "Pictures/2024/03"
            << "Images";
        // The same name as "other pdf" above: with presets off, a file no rule takes is left
        // unmatched. The next row shows that the rules still work then.
        QTest::newRow("presets off") << "manual.pdf" << qint64(10) << false << unmatched << ""
                                     << "";
        QTest::newRow("presets off, rule") << "tool.dmg" << qint64(10) << false << moved << "Installers"
                                           << "Installers";
    }
    void theExampleWorks()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(bool, presets);
        QFETCH(int, outcome);
        QFETCH(QString, destination);
        QFETCH(QString, category);
        const auto rules = parsed(example);
        QVERIFY(rules);
        TempFolder folder;
        // The photo's content says it is an image; the others' content is text.
        if (name.endsWith(".jpg"))
            writeJpeg(folder.filePath(name), nullptr, nullptr);
        else
            folder.write(name);
        // The size is the one from the row, not that of the file on disk, so a film of 2 GiB costs
        // no space.
        RuleSubject subject(folder.path(), {}, name, size, march2026);
        const Placement placement = rules->place(subject, presets, march2026);
        QCOMPARE(int(placement.outcome), outcome);
        QCOMPARE(placement.destination, destination);
        // The category is null for a file left in place, which the rows write as an empty name.
        QCOMPARE(placement.category ? placement.category->displayName : QString(), category);
    }

    // Each row tries one condition alone, with the name and size of a file and whether the
    // condition should hold for it.
    void conditions_data()
    {
        QTest::addColumn<QByteArray>("condition");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("holds");
        QTest::newRow("extension") << QByteArray("extensions = [\"TXT\"]") << "a.txt" << qint64(1) << true;
        // A single string is accepted in place of a list. The extension is compared whole: "text"
        // is not "txt".
        QTest::newRow("extension, other")
            << QByteArray("extensions = \"txt\"") << "a.text" << qint64(1) << false;
        // Each ? stands for exactly one character, so "01" fits here and the "1" of the next row
        // does not; case is ignored.
        QTest::newRow("glob") << QByteArray("names = \"report-??.*\"") << "Report-01.odt" << qint64(1)
                              << true;
        QTest::newRow("glob, other") << QByteArray("names = \"report-??.*\"") << "report-1.odt" << qint64(1)
                                     << false;
        // The pattern need not cover the whole name: " notes" may follow what it matched.
        QTest::newRow("regex") << QByteArray("name_regex = '^\\d{4}-\\d\\d'") << "2024-03 notes" << qint64(1)
                               << true;
        // Unlike globs and extensions, a regular expression minds case.
        QTest::newRow("regex, case") << QByteArray("name_regex = '^abc'") << "ABC" << qint64(1) << false;
        // Without an anchor the pattern is found in the middle of a name too.
        QTest::newRow("regex, non-ASCII")
            << QByteArray("name_regex = 'caf\u00e9'") << "un caf\u00e9.txt" << qint64(1) << true;
        // KB is 1000 bytes, so 1001 is larger and, in the next row, 1000 is not.
        QTest::newRow("larger") << QByteArray("larger_than = \"1 KB\"") << "a" << qint64(1001) << true;
        QTest::newRow("larger, equal")
            << QByteArray("larger_than = \"1 KB\"") << "a" << qint64(1000) << false;
        QTest::newRow("larger, bytes") << QByteArray("larger_than = 5") << "a" << qint64(6) << true;
        // KiB is 1024 bytes; smaller_than is strict as well, so 1024 itself fails in the next row.
        QTest::newRow("smaller") << QByteArray("smaller_than = \"1 KiB\"") << "a" << qint64(1023) << true;
        QTest::newRow("smaller, equal")
            << QByteArray("smaller_than = \"1 KiB\"") << "a" << qint64(1024) << false;
        // The file dates from 13 January 2026, 60 days before the run. A TOML date without quotes
        // is accepted, and so is the quoted one in the next row.
        QTest::newRow("modified after")
            << QByteArray("modified_after = 2026-01-01") << "a" << qint64(1) << true;
        QTest::newRow("modified before")
            << QByteArray("modified_before = \"2026-01-01\"") << "a" << qint64(1) << false;
        QTest::newRow("older") << QByteArray("older_than = \"30 days\"") << "a" << qint64(1) << true;
        QTest::newRow("older, hours")
            << QByteArray("older_than = \"100 years\"") << "a" << qint64(1) << false;
        // At 60 days old the file is past two weeks, as it is past the 30 days of the "older" row.
        QTest::newRow("newer") << QByteArray("newer_than = \"2 weeks\"") << "a" << qint64(1) << false;
        // The name has no extension, so the type has to come from the words the test writes into
        // the file.
        QTest::newRow("mime, family") << QByteArray("mime = \"text/*\"") << "notes" << qint64(1) << true;
        // Holds whether the file counts as text/csv or text/plain, since the CSV type descends
        // from plain text.
        QTest::newRow("mime, ancestor")
            << QByteArray("mime = \"text/plain\"") << "x.csv" << qint64(1) << true;
        // The name says PDF but the content is plain words, and the content decides.
        QTest::newRow("mime, other") << QByteArray("mime = [\"image/*\", \"application/pdf\"]") << "notes.pdf"
                                     << qint64(1) << false;
        // A pattern that would backtrack for ever gives up at the engine's limit: no match.
        QTest::newRow("regex, runaway")
            << QByteArray("name_regex = '^(a+)+$'") << QString(200, 'a') + "b" << qint64(1) << false;
    }
    void conditions()
    {
        QFETCH(QByteArray, condition);
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(bool, holds);
        // With the condition alone in the rule and presets off below, the file is moved exactly
        // when the condition holds.
        const auto rules = parsed("[[rule]]\ncategory = \"Code\"\n" + condition + "\n");
        QVERIFY(rules);
        TempFolder folder;
        folder.write(name, "plain words, nothing else\n");
        // Modified 60 days before the run.
        const qint64 now = march2026;
        // Starting with qint64(60) keeps the whole product in 64 bits: 60 days are 5,184,000
        // seconds, or 5.184e15 nanoseconds, far beyond an int.
        RuleSubject subject(folder.path(), {}, name, size, now - qint64(60) * 86400 * 1'000'000'000);
        const Placement placement = rules->place(subject, false, now);
        QCOMPARE(placement.outcome == Placement::Outcome::moved, holds);
    }

    // The type by content is the database's own content match, for what is no regular file too: a
    // pipe in a file's place gives its type at once instead of holding the scan.
    void contentTypesAsTheDatabaseFindsThem()
    {
        // The expected types are asked of the installed MIME database instead of being written
        // here, so the test does not depend on that database's version.
        TempFolder folder;
        folder.write("empty.txt", "");
        folder.write("page.html", "<!DOCTYPE html><html><body>hi</body></html>\n");
        // Named .txt although its content is not text, so a type guessed from the name would show
        // up as wrong.
        folder.write("picture.txt", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
        // Opening a pipe for reading blocks until somebody writes to it, and nobody does here; a
        // subject that simply opened it would hang the test.
        QVERIFY(mkfifo(QFile::encodeName(folder.filePath("pipe.txt")).constData(), 0600) == 0);
        QVERIFY(QDir(folder.path()).mkdir("folder.txt"));
        const QMimeDatabase database;
        for (const QString name :
             {"empty.txt", "page.html", "picture.txt", "pipe.txt", "folder.txt", "gone.txt"}) {
            // The size given is 1 throughout, also for empty.txt and for gone.txt, which was never
            // created, so the type has to come from what is on disk.
            RuleSubject subject(folder.path(), {}, name, 1, march2026);
            const QMimeType expected =
                database.mimeTypeForFile(folder.filePath(name), QMimeDatabase::MatchContent);
            QCOMPARE(subject.mimeTypes().first(), expected.name());
        }
    }

    // All three rules accept .txt. With 5 bytes the file fails the size of rule 0, so rule 1 takes
    // it, and the placement counts rules from 0.
    void firstMatchWinsAndExplains()
    {
        const auto rules =
            parsed("[[rule]]\nname = \"big\"\nextensions = \"txt\"\nlarger_than = 100\ncategory = "
                   "\"Archives\"\n"
                   "[[rule]]\nname = \"text\"\nextensions = \"txt\"\ncategory = \"Code\"\n"
                   "[[rule]]\nname = \"also text\"\nextensions = \"txt\"\ncategory = \"Audio\"\n");
        QVERIFY(rules);
        TempFolder folder;
        RuleSubject subject(folder.path(), {}, "a.txt", 5, march2026);
        const Explanation explanation = rules->explain(subject, true, march2026);
        QCOMPARE(explanation.placement.rule, 1);
        QCOMPARE(explanation.placement.destination, QString("Code"));
        QCOMPARE(explanation.checks.size(), 2); // the rule below is never asked
        // Both conditions of the failed rule are listed, so the explanation can show that the
        // extension held and the size did not.
        QCOMPARE(explanation.checks[0].conditions.size(), 2);
        QCOMPARE(explanation.checks[0].conditions[0].held, true);
        QCOMPARE(explanation.checks[0].conditions[1].held, false);
        // A condition is shown as it would stand in the rule file.
        QCOMPARE(explanation.checks[0].conditions[1].condition, QString("larger_than = 100"));
        QVERIFY(explanation.checks[1].matched);
    }

    // Rules found by a file's extension and rules that name none, interleaved: the first that holds
    // takes the file, as asking every rule in turn (the explanation's way) finds.
    void firstMatchAmongExtensions_data()
    {
        // The expected rule is an index into the five rules of the test below, or -1 if none takes
        // the file.
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("rule");
        // 500 bytes are over the 100 that rule 0 asks for.
        QTest::newRow("by extension and size") << "a.pdf" << qint64(500) << 0;
        // Too small for rule 0, and under the 10 of rule 1, which names no extension but stands
        // above the pdf rule 2. A lookup by extension alone would wrongly give 2.
        QTest::newRow("a rule of no extension above") << "a.pdf" << qint64(5) << 1;
        // 50 bytes miss both size rules, so the first rule for plain pdf files takes it, whatever
        // the case of the extension.
        QTest::newRow("upper-case extension") << "a.PDF" << qint64(50) << 2;
        QTest::newRow("another extension of the list") << "b.txt" << qint64(50) << 2;
        QTest::newRow("mixed case, non-ASCII name") << "Été.PdF" << qint64(50) << 2;
        QTest::newRow("by name only") << "notes.md" << qint64(50) << 3;
        // Rule 3 would fit the name, but 5 bytes satisfy rule 1 first.
        QTest::newRow("no extension") << "notes" << qint64(5) << 1;
        // Case is folded beyond ASCII: ÉTÉ is the été of rule 4.
        QTest::newRow("non-ASCII upper-case extension") << "x.ÉTÉ" << qint64(50) << 4;
        QTest::newRow("no rule") << "x.md" << qint64(50) << -1;
    }
    void firstMatchAmongExtensions()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(int, rule);
        // Rule 2 names "txt" twice; a duplicate must neither be an error nor change the order of
        // the rules.
        const auto rules =
            parsed("[[rule]]\nextensions = \"pdf\"\nlarger_than = 100\ncategory = \"Archives\"\n"
                   "[[rule]]\nsmaller_than = 10\ncategory = \"Code\"\n"
                   "[[rule]]\nextensions = [\"txt\", \"pdf\", \"txt\"]\ncategory = \"Audio\"\n"
                   "[[rule]]\nnames = \"notes*\"\ncategory = \"Videos\"\n"
                   "[[rule]]\nextensions = \"été\"\ncategory = \"Images\"\n");
        QVERIFY(rules);
        // Two subjects, so explain() cannot lean on something place() has already found out; both
        // ways must come to the same rule.
        RuleSubject placed("/nowhere", {}, name, size, march2026);
        RuleSubject explained("/nowhere", {}, name, size, march2026);
        QCOMPARE(rules->place(placed, false, march2026).rule, rule);
        QCOMPARE(rules->explain(explained, false, march2026).placement.rule, rule);
    }

    // "Images" names a built-in category and changes it, while "Raw" is new. Both claim png, and
    // the one written later gets it.
    void changedExtensionsAndOwnCategories()
    {
        const auto rules =
            parsed("[[category]]\nname = \"Images\"\nextensions = [\"png\"]\n"
                   "[[category]]\nname = \"Raw\"\nfolder = \"Pictures/Raw\"\nextensions = [\"CR2\", "
                   "\".png\"]\n");
        QVERIFY(rules);
        // The new list replaces the built-in one, so jpg no longer belongs to Images and falls to
        // Others.
        QCOMPARE(rules->categoryForExtension(u"jpg").displayName, QString("Others"));
        // Raw wrote ".png": a leading dot and the case of the letters make no difference.
        QCOMPARE(rules->categoryForExtension(u"PNG").displayName, QString("Raw"));
        QCOMPARE(rules->categoryForExtension(u"cr2").folderName, QString("Pictures/Raw"));
        QCOMPARE(rules->categoryForExtension(u"pdf").displayName, QString("Documents"));
        // Images is changed in place, so only Raw adds to the number of categories.
        QCOMPARE(rules->categories().size(), 8);
        QVERIFY(!rules->hasRules());
    }

    // Each source of {taken} in turn, and where the preview says it came from.
    void takenDates_data()
    {
        // An empty original or created date means the tag is not written at all. The folder is the
        // year and month expected from the source named in the row.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QByteArray>("created");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>(
            "padding"); // a segment of this size before the EXIF data; less than 0: after the end
        // Both tags are there with different years, and DateTimeOriginal comes first.
        QTest::newRow("DateTimeOriginal")
            << "DSC_1.jpg" << QByteArray("2021:07:04 09:00:00") << QByteArray("2022:01:01 00:00:00")
            << "2021/07" << int(PhotoDate::Source::exifOriginal) << 0;
        QTest::newRow("CreateDate") << "DSC_2.jpg" << QByteArray() << QByteArray("2022:01:31 23:59:59")
                                    << "2022/01" << int(PhotoDate::Source::exifCreated) << 0;
        QTest::newRow("name") << "IMG_20240312_101500.jpg" << QByteArray() << QByteArray() << "2024/03"
                              << int(PhotoDate::Source::name) << 0;
        QTest::newRow("screenshot name") << "Screenshot 2023-11-05 at 10.15.00.jpg" << QByteArray()
                                         << QByteArray() << "2023/11" << int(PhotoDate::Source::name) << 0;
        // Digits that look like a date but give month 13 and day 40 are passed over, and the
        // modification time of March 2026 is used.
        QTest::newRow("invalid date in name") << "IMG_20241340.jpg" << QByteArray() << QByteArray()
                                              << "2026/03" << int(PhotoDate::Source::modified) << 0;
        QTest::newRow("modified") << "holiday.jpg" << QByteArray() << QByteArray() << "2026/03"
                                  << int(PhotoDate::Source::modified) << 0;
        // 70000 bytes in front push the EXIF data past 65536, so reading only the first 64 KiB
        // would miss it.
        QTest::newRow("DateTimeOriginal beyond the first 64 KiB")
            << "DSC_3.jpg" << QByteArray("2019:05:06 07:08:09") << QByteArray() << "2019/05"
            << int(PhotoDate::Source::exifOriginal) << 70000;
        QTest::newRow("CreateDate beyond the first 64 KiB")
            << "DSC_4.jpg" << QByteArray() << QByteArray("2018:02:03 04:05:06") << "2018/02"
            << int(PhotoDate::Source::exifCreated) << 70000;
        // Here the file is long but its EXIF data stays near the start; the bytes after the end
        // must not disturb the reading.
        QTest::newRow("a long photo, its EXIF data first")
            << "DSC_5.jpg" << QByteArray("2017:12:31 23:59:59") << QByteArray() << "2017/12"
            << int(PhotoDate::Source::exifOriginal) << -200000;
        // A DateTimeOriginal with month 13 counts as missing, and the next source is tried instead
        // of giving up on EXIF.
        QTest::newRow("a month that is none")
            << "DSC_6.jpg" << QByteArray("2024:13:01 00:00:00") << QByteArray("2023:06:01 10:00:00")
            << "2023/06" << int(PhotoDate::Source::exifCreated) << 0;
    }

    void takenDates()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, original);
        QFETCH(QByteArray, created);
        QFETCH(QString, folder);
        QFETCH(int, source);
        QFETCH(int, padding);
        TempFolder temp;
        // An empty array is turned into a null pointer, which makes writeJpeg leave the tag out;
        // an empty string would be written as a tag.
        writeJpeg(temp.filePath(name), original.isEmpty() ? nullptr : original.constData(),
                  created.isEmpty() ? nullptr : created.constData());
        // Only after writeJpeg: the padding has to move EXIF data that is already in the file.
        if (padding != 0)
            pad(temp.filePath(name), padding);
        // The first field is part of a folder's name, so the result is "Fotos 2021/07", one folder
        // inside another.
        const auto rules =
            parsed("[[rule]]\nextensions = \"jpg\"\ndestination = \"Fotos {taken:yyyy}/{taken:MM}\"\n");
        QVERIFY(rules);
        RuleSubject subject(temp.path(), {}, name, 10, march2026);
        const Placement placement = rules->place(subject, true, march2026);
        QCOMPARE(placement.destination, "Fotos " + folder);
        // The placement carries the source as the text the preview shows, so the enum value goes
        // through describe().
        QCOMPARE(placement.dateSource, PhotoDate::describe(PhotoDate::Source(source)));
    }

    // A scan reads the photos of a rule that dates by {taken} ahead, on several threads: each is
    // placed where the rule set places it alone.
    void aScanDatesEveryPhotoAsTheRuleSetDoes()
    {
        TempFolder temp;
        // The 40 photos cycle through the cases: a remainder of 1 by 4 has no original date, 3 has
        // no created date, and the others have both.
        for (int i = 0; i < 40; ++i) {
            const QString name = QStringLiteral("DSC_%1.jpg").arg(i);
            // Years run from 2010 to 2019 and months from 01 to 09: photo 12 gets 2012:04:11.
            const QByteArray original =
                QStringLiteral("20%1:0%2:11 12:00:00").arg(10 + i % 10).arg(1 + i % 9).toLatin1();
            // Always late 2009, before every original date, so a photo dated from the wrong tag
            // lands in a folder that gives it away.
            const QByteArray created = QStringLiteral("2009:1%1:01 08:00:00").arg(i % 3).toLatin1();
            writeJpeg(temp.filePath(name), i % 4 == 1 ? nullptr : original.constData(),
                      i % 4 == 3 ? nullptr : created.constData());
            // Every fifth photo has its EXIF data beyond the first 64 KiB, so the threads meet
            // short and long reads mixed.
            if (i % 5 == 0)
                pad(temp.filePath(name), 70000);
        }
        // Neither this file nor the next has EXIF data: this one is dated by its name, the next by
        // its modification time.
        temp.write("IMG_20240312_101500.jpg", "no picture at all");
        temp.write("holiday.JPG", "no picture at all");
        // A pipe with a photo's name: reading it would block a thread, and as no regular file it
        // must not be in the plan.
        QVERIFY(mkfifo(QFile::encodeName(temp.filePath("pipe.jpg")).constData(), 0600) == 0);
        const auto rules =
            parsed("[[rule]]\nextensions = \"jpg\"\ndestination = \"Fotos/{taken:yyyy}/{taken:MM}\"\n");
        QVERIFY(rules);
        PosixFileSystem fileSystem;
        const std::atomic<bool> cancelled{false};
        const FolderScanJob::Result result =
            FolderScanJob::run(fileSystem, temp.path(), cancelled, {rules, true, march2026});
        // The 40 photos and the two files that are no pictures; the pipe is not counted.
        QCOMPARE(result.plan.size(), 42);
        for (const FileMoveOperation &operation : result.plan) {
            // Built from the size and modification time the scan itself recorded; with march2026
            // in their place, holiday.JPG would get another folder than in the scan.
            RuleSubject alone(temp.path(), {}, operation.fileName(), operation.fileSize(),
                              operation.identity().modifiedNs);
            QCOMPARE(operation.destinationFolder(), rules->place(alone, true, march2026).destination);
        }
    }

    // The expanded path is relative to the chosen folder, and an empty one means that folder
    // itself.
    void templates_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("subfolder");
        QTest::addColumn<QString>("expanded");
        QTest::newRow("plain") << "Installers"
                               << ""
                               << "Installers";
        QTest::newRow("spaces and non-ASCII") << "Mes documents/Été {modified:yyyy}"
                                              << ""
                                              << "Mes documents/Été 2026";
        // For a file at the top level {path} is empty and its slash goes with it, leaving "Sorted"
        // and not "/Sorted".
        QTest::newRow("path, top level") << "{path}/Sorted"
                                         << ""
                                         << "Sorted";
        QTest::newRow("path, nested") << "Sorted/{path}"
                                      << "a/b c"
                                      << "Sorted/a/b c";
        QTest::newRow("chosen folder") << "{path}"
                                       << ""
                                       << "";
        // A lone "." is allowed and means the chosen folder, while a "." between other folders is
        // refused above.
        QTest::newRow("dot") << "."
                             << ""
                             << "";
        // {name} leaves the extension off: report.txt gives "report".
        QTest::newRow("name") << "By name/{name}"
                              << ""
                              << "By name/report";
        // Without a format of its own a date is written as year, month and day with hyphens.
        QTest::newRow("default date format") << "{modified}"
                                             << ""
                                             << "2026-03-14";
    }
    void templates()
    {
        QFETCH(QString, destination);
        QFETCH(QString, subfolder);
        QFETCH(QString, expanded);
        QString error;
        const std::optional<DestinationTemplate> parsedTemplate =
            DestinationTemplate::parse(destination, error);
        QVERIFY2(parsedTemplate, qPrintable(error));
        // Expanding needs only the path, the name and the time given here, so the file does not
        // have to exist.
        RuleSubject subject("/nowhere", subfolder, "report.txt", 1, march2026);
        QCOMPARE(parsedTemplate->expand(subject), expanded);
    }

    void leavingByDestinationAndTheUserFile()
    {
        // For a file at the top level {path} is the folder it is already in, so the outcome is
        // left by rule and not a move onto itself.
        const auto rules = parsed("[[rule]]\nextensions = \"txt\"\ndestination = \"{path}\"\n");
        QVERIFY(rules);
        RuleSubject subject("/nowhere", {}, "a.txt", 1, march2026);
        QCOMPARE(rules->place(subject, true, march2026).outcome, Placement::Outcome::leftByRule);
        qputenv("XDG_CONFIG_HOME", "/config/here");
        QCOMPARE(RuleSet::userFilePath(), QString("/config/here/tidora/rules.toml"));
        // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and the path falls back to
        // .config in the home folder.
        qputenv("XDG_CONFIG_HOME", "relative");
        QCOMPARE(RuleSet::userFilePath(), QDir::homePath() + "/.config/tidora/rules.toml");
    }
};

QTEST_GUILESS_MAIN(TestRuleSet)
#include "test_rule_set.moc"
