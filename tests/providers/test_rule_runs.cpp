/*
 * Drives SortingProvider with a real rule file, real files and a real journal to show what the
 * user's rules do to a folder. Two temporary folders are used: one holds the files to sort, the
 * other the rule file and the journal, so neither of these turns up in a scan. A test writes its
 * files, scans, checks the planned moves and the files left in place, then sorts and looks at the
 * disk. Scanning, sorting and undoing are asynchronous, so a result may be read only after the
 * helper that waits for it has returned.
 */
#include "providers/sorting_provider.h"
#include "services/journal/journal.h"
#include "services/rules/rule_set.h"
#include "support/temp_folder.h"

#include <QtTest>
#include <fcntl.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>

namespace {

// The screenshot rule stands above the image rule, and the first test expects "Screenshot 1.png"
// to be claimed by the former. No rule takes a plain PDF such as notes.pdf, which leaves it to the
// presets.
const QByteArray rules = "[[category]]\n"
                         "name = \"Installers\"\n"
                         "[[rule]]\n"
                         "name = \"Invoices by year\"\n"
                         "names = [\"invoice-*.pdf\"]\n"
                         "destination = \"Documents/Invoices/{modified:yyyy}\"\n"
                         "[[rule]]\n"
                         "name = \"Disk images\"\n"
                         "extensions = [\"dmg\"]\n"
                         "category = \"Installers\"\n"
                         "[[rule]]\n"
                         "name = \"Leave screenshots\"\n"
                         "names = [\"Screenshot*\"]\n"
                         "action = \"leave\"\n"
                         "[[rule]]\n"
                         "name = \"Photos by month taken\"\n"
                         "mime = \"image/*\"\n"
                         "destination = \"Pictures/{taken:yyyy}/{taken:MM}\"\n";

// Noon of 1 July 2025, local time.
const qint64 july2025 = QDateTime(QDate(2025, 7, 1), QTime(12, 0)).toSecsSinceEpoch();

} // namespace

// Real runs by the user's rules: nested destinations made level by level and journaled with their
// rules, undone down to the folders the run made, a link on the way refused, files left in place,
// and a broken rule file that leaves the last good rules in force.
class TestRuleRuns : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempFolder> m_folder;
    // Kept apart from m_folder because the tests compare exact listings of the sorted folder.
    std::unique_ptr<TempFolder> m_data;

    QString rulesFile() const { return m_data->filePath("rules.toml"); }

    // Calling this again in a test would give a second provider on the same journal and rule file,
    // since both paths depend on m_data alone.
    std::unique_ptr<SortingProvider> provider()
    {
        SortingProvider::Services services;
        services.journalPath = m_data->filePath("journal.sqlite");
        services.rulesFile = rulesFile();
        services.automaticSorting = false;
        return std::make_unique<SortingProvider>(services);
    }

    // Sets the modification time as well as the content, because {modified:yyyy} reads it:
    // invoice-7.pdf has to land in Documents/Invoices/2025 whatever year the test is run in. A
    // failing QVERIFY returns from this helper only; the calling test is marked as failed but
    // carries on.
    void write(const QString &name, const QByteArray &content = "words")
    {
        const QByteArray path = QFile::encodeName(m_folder->write(name, content));
        const timespec times[2] = {{july2025, 0}, {july2025, 0}};
        QVERIFY(::utimensat(AT_FDCWD, path.constData(), times, 0) == 0);
    }

    // setSelectedFolder() has already set isScanning() when it returns, so the wait cannot end
    // before the scan has begun.
    static void scan(SortingProvider &sorting, const QString &folder)
    {
        sorting.setSelectedFolder(folder);
        QVERIFY(QTest::qWaitFor([&] { return !sorting.isScanning(); }, 30000));
    }

    // A provider starts in dry-run mode, so that is switched off first. QVERIFY cannot be used in
    // a function that returns a value; a missing run is reported as 0 instead, which the caller
    // can check.
    static qint64 sort(SortingProvider &sorting)
    {
        sorting.toggleDryRun(false);
        QCoro::waitFor(sorting.sortFiles());
        return sorting.lastRunId().value_or(0);
    }

private slots:
    void init()
    {
        m_folder = std::make_unique<TempFolder>();
        m_data = std::make_unique<TempFolder>();
        m_data->write("rules.toml", rules);
    }

    void cleanup()
    {
        m_folder.reset();
        m_data.reset();
    }

    // Five files lie directly in the folder: three are planned by rules, notes.pdf by the presets,
    // and the screenshot is left. Documents/mine.txt is not counted, as subfolders are not scanned
    // by default.
    void nestedDestinationsAreSortedJournaledAndUndone()
    {
        write("invoice-7.pdf");
        write("tool.dmg");
        write("Screenshot 1.png");
        write("notes.pdf");
        write("IMG_20240312_101500.jpg", QByteArray::fromHex("ffd8ffe000104a46494600"));
        // A folder of the user's on the way stays, and so does what is in it.
        m_folder->write("Documents/mine.txt");
        auto sorting = provider();
        scan(*sorting, m_folder->path());
        QCOMPARE(sorting->previewFiles().size(), 4);
        QCOMPARE(sorting->leftInPlace().size(), 1);
        QCOMPARE(sorting->leftInPlace().front().ruleName, QString("Leave screenshots"));
        const qint64 run = sort(*sorting);
        QVERIFY(run > 0);
        QVERIFY(m_folder->exists("Documents/Invoices/2025/invoice-7.pdf"));
        QVERIFY(m_folder->exists("Installers/tool.dmg"));
        QVERIFY(m_folder->exists("Documents/notes.pdf"));
        // The folders 2024 and 03 match the 20240312 in the file's name, not the modification time
        // of July 2025 that write() gave it.
        QVERIFY(m_folder->exists("Pictures/2024/03/IMG_20240312_101500.jpg"));
        QVERIFY(m_folder->exists("Screenshot 1.png"));

        Journal journal(m_data->filePath("journal.sqlite"));
        const std::optional<Journal::RunFiles> files = journal.runFiles(run);
        QVERIFY(files);
        QMap<QByteArray, QString> ruleOf;
        // Destinations are journaled relative to the sorted folder, so they can serve as keys
        // here. An empty rule name marks a move that the presets decided.
        for (const JournalFile &file : files->files)
            ruleOf.insert(file.destination, file.rule);
        QCOMPARE(ruleOf.value("Documents/Invoices/2025/invoice-7.pdf"), QString("Invoices by year"));
        QCOMPARE(ruleOf.value("Installers/tool.dmg"), QString("Disk images"));
        QCOMPARE(ruleOf.value("Documents/notes.pdf"), QString());
        journal.close();

        QCoro::waitFor(sorting->undoRun(run));
        // The folder is scanned again after an undo, so both states have to settle.
        QVERIFY(QTest::qWaitFor([&] { return !sorting->isUndoing() && !sorting->isScanning(); }, 30000));
        // Installers and Pictures were made by the run and are gone; Documents was there before
        // and keeps only mine.txt.
        QCOMPARE(m_folder->list(), QStringList({"Documents", "IMG_20240312_101500.jpg", "Screenshot 1.png",
                                                "invoice-7.pdf", "notes.pdf", "tool.dmg"}));
        QCOMPARE(m_folder->list("Documents"), QStringList({"mine.txt"}));
    }

    // A level that is a link back to the chosen folder is not followed: the run stops and the
    // file stays.
    void aLinkOnTheWayIsRefused()
    {
        write("invoice-7.pdf");
        m_folder->makeFolder("Documents");
        // The target is relative to Documents, so Documents/Invoices leads to the chosen folder
        // itself. Following it would create 2025 there.
        m_folder->link("Documents/Invoices", "..");
        auto sorting = provider();
        scan(*sorting, m_folder->path());
        sort(*sorting);
        QVERIFY(sorting->runSummary().stopError);
        QVERIFY(m_folder->exists("invoice-7.pdf"));
        QCOMPARE(m_folder->list("Documents"), QStringList({"Invoices"}));
    }

    void presetsDecideWhatNoRuleTakes()
    {
        write("notes.pdf");
        write("tool.dmg");
        auto sorting = provider();
        scan(*sorting, m_folder->path());
        QCOMPARE(sorting->previewFiles().size(), 2);
        // The toggle plans the folder again by itself; the test only waits. Of the two files,
        // tool.dmg still has its rule, while notes.pdf is left in place with an empty rule name,
        // which tells it apart from a file that a "leave" rule holds back.
        sorting->toggleSmartPresets(false);
        QVERIFY(QTest::qWaitFor([&] { return !sorting->isScanning(); }, 30000));
        QCOMPARE(sorting->previewFiles().size(), 1);
        QCOMPARE(sorting->previewFiles().front().destinationFolder(), QString("Installers"));
        QCOMPARE(sorting->leftInPlace().size(), 1);
        QCOMPARE(sorting->leftInPlace().front().fileName, QString("notes.pdf"));
        QCOMPARE(sorting->leftInPlace().front().ruleName, QString());
    }

    void aBrokenFileKeepsTheLastGoodRules()
    {
        write("tool.dmg");
        auto sorting = provider();
        // The good rules must have been read once before the file is broken, or there would be
        // none to fall back on.
        scan(*sorting, m_folder->path());
        QVERIFY(!sorting->rulesProblem());
        m_data->write("rules.toml",
                      "[[rule]]\nname = \"x\"\nextensions = \"dmg\"\ndestination = \"../out\"\n");
        QCoro::waitFor(sorting->scanFolder());
        QCOMPARE(sorting->rulesProblem().value_or(QString()).section(':', 0, 1), rulesFile() + ":4");
        QCOMPARE(sorting->previewFiles().size(), 1);
        QCOMPARE(sorting->previewFiles().front().destinationFolder(), QString("Installers"));
    }
};

QTEST_GUILESS_MAIN(TestRuleRuns)
#include "test_rule_runs.moc"
