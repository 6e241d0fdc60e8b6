/*
 * Tests sorting with subfolders included: which folders the walk enters, where their files are
 * planned to go, and whether an undo restores the tree exactly. Plans are compared as sorted text
 * lines and the folders entered or skipped as counts, so a folder wrongly entered shows up in
 * both. Runs are checked by taking a fingerprint of the tree, sorting for real, undoing, and
 * comparing again. One test needs a mounted file system, for which main() enters a separate mount
 * namespace before anything else; where that is not possible, the test is skipped.
 */
#include "providers/sorting_provider.h"
#include "services/sorting/subfolder_walk.h"
#include "support/file_tree.h"
#include "support/mount_namespace.h"
#include "support/temp_folder.h"
#include "support/tmpfs_mount.h"

#include <QtTest>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>

namespace {

// "path -> destination" for every planned file, sorted.
QStringList planOf(const SortingProvider &provider)
{
    // fileName() carries the path below the chosen folder and name() the bare name, which gives
    // "Trip/img.jpg -> Pictures/img.jpg". Sorting makes the result independent of the order of the
    // walk; capitals come before small letters, so "Trip/..." stands before "a.jpg".
    QStringList lines;
    for (const FileMoveOperation &entry : provider.previewFiles())
        lines << QStringLiteral("%1 -> %2/%3").arg(entry.fileName(), entry.destinationFolder(), entry.name());
    lines.sort();
    return lines;
}

// Every entry of the tree with what an undo must give back of a file: its content, mode and
// modification time.
QMap<QByteArray, QByteArray> fingerprints(const QString &folder)
{
    // The snapshot gives "folder" for a folder and a hash for a file.
    const QByteArray root = QFile::encodeName(folder);
    QMap<QByteArray, QByteArray> result = FileTree::snapshot(root);
    for (auto it = result.begin(); it != result.end(); ++it) {
        struct stat st;
        // Folders are left as they are, since moving files out and back changes their times.
        // lstat() describes a link itself and not its target. For a regular file of mode 0640 the
        // text added starts with " 100640", because st_mode holds the file type too.
        if (it.value() != "folder" && ::lstat((root + '/' + it.key()).constData(), &st) == 0)
            it.value() += ' ' + QByteArray::number(st.st_mode, 8) + ' ' +
                          QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' +
                          QByteArray::number(qint64(st.st_mtim.tv_nsec));
    }
    return result;
}

// The options are set before the folder, so the first scan already uses them. The check inside
// returns from this helper only, so after a timeout the test goes on and may report further
// failures.
void scan(SortingProvider &provider, const QString &folder, const SubfolderOptions &options)
{
    provider.setSubfolderOptions(options);
    provider.setSelectedFolder(folder);
    QTRY_VERIFY_WITH_TIMEOUT(!provider.isScanning(), 20000);
}

void sortForReal(SortingProvider &provider)
{
    provider.toggleDryRun(false);
    QCoro::waitFor(provider.sortFiles());
    // A run can stop as a whole or go on past single files that failed, so both have to be ruled
    // out.
    QVERIFY2(!provider.runSummary().stopError,
             qPrintable(provider.runSummary().stopError.value_or(QString())));
    QCOMPARE(provider.runSummary().failed, 0);
}

// The check also guards the dereference below it: without a run this helper returns before it
// reads the id.
void undoLastRun(SortingProvider &provider)
{
    QVERIFY(provider.lastRunId());
    QCoro::waitFor(provider.undoRun(*provider.lastRunId()));
    QTRY_VERIFY(!provider.isUndoing());
}

// Called without arguments it asks for every depth, flattened, with no exclusions. Crossing into
// other file systems is not set here, so it keeps its default.
SubfolderOptions included(int depth = SubfolderOptions::unlimited, bool keepStructure = false,
                          QStringList exclusions = {})
{
    SubfolderOptions options;
    options.include = true;
    options.depth = depth;
    options.keepStructure = keepStructure;
    options.exclusions = std::move(exclusions);
    return options;
}

} // namespace

// Lets the options be stored in a test data column and fetched again. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(SubfolderOptions)

class TestSubfolders : public QObject
{
    Q_OBJECT

private slots:
    void scansTheTreeAsAsked_data()
    {
        QTest::addColumn<SubfolderOptions>("options");
        QTest::addColumn<QStringList>("plan");
        QTest::addColumn<QString>("counts");
        // With subfolders off nothing is walked, so the text has no skipped part at all. The link
        // to a file is planned because it lies directly in the chosen folder.
        QTest::newRow("off: the folder's own files, as always")
            << SubfolderOptions() << QStringList{"a.jpg -> Pictures/a.jpg", "lnk.jpg -> Pictures/lnk.jpg"}
            << "Subfolders: 0 entered";
        // Entered are Trip, Trip/Day 1, Trip/Day 1/Deep and Other. Skipped are Pictures, .hidden,
        // project, node_modules and "trip link", five in all. Three files are planned as
        // Pictures/img.jpg: the plan shows the wanted name, and numbers are given only when the
        // run meets the clash.
        QTest::newRow("every depth, flattened")
            << included()
            << QStringList{"Other/doc.pdf -> Documents/doc.pdf",
                           "Other/img.jpg -> Pictures/img.jpg",
                           "Trip/Day 1/Deep/clip.mp4 -> Videos/clip.mp4",
                           "Trip/Day 1/img.jpg -> Pictures/img.jpg",
                           "Trip/img.jpg -> Pictures/img.jpg",
                           "a.jpg -> Pictures/a.jpg",
                           "lnk.jpg -> Pictures/lnk.jpg"}
            << "Subfolders: 4 entered, 5 skipped (category or destination: 1, hidden: 1, version control, "
               "build or system: 2, link to a folder: 1)";
        // Depth 1 enters Trip and Other. Trip/Day 1 is counted as beyond the depth, but Deep below
        // it is not counted, since the walk does not get that far.
        QTest::newRow("one level, structure kept")
            << included(1, true)
            << QStringList{"Other/doc.pdf -> Documents/Other/doc.pdf",
                           "Other/img.jpg -> Pictures/Other/img.jpg", "Trip/img.jpg -> Pictures/Trip/img.jpg",
                           "a.jpg -> Pictures/a.jpg", "lnk.jpg -> Pictures/lnk.jpg"}
            << "Subfolders: 2 entered, 6 skipped (category or destination: 1, hidden: 1, version control, "
               "build or system: 2, link to a folder: 1, beyond the depth: 1)";
        // "Oth*" matches the folder name Other, while "Trip/Day ?/" is matched against the path
        // and takes Trip/Day 1. That makes two excluded, and only Trip is entered.
        QTest::newRow("excluded by name and by path")
            << included(SubfolderOptions::unlimited, false, {"Oth*", "Trip/Day ?/"})
            << QStringList{"Trip/img.jpg -> Pictures/img.jpg", "a.jpg -> Pictures/a.jpg",
                           "lnk.jpg -> Pictures/lnk.jpg"}
            << "Subfolders: 1 entered, 7 skipped (category or destination: 1, hidden: 1, version control, "
               "build or system: 2, link to a folder: 1, excluded: 2)";
    }

    // Hidden, tool, category folders and links to folders are never entered, nor is a link to a
    // file inside a subfolder or a hidden copy of a move planned.
    void scansTheTreeAsAsked()
    {
        QFETCH(SubfolderOptions, options);
        QFETCH(QStringList, plan);
        QFETCH(QString, counts);
        TempFolder folder;
        folder.write("a.jpg");
        folder.link("lnk.jpg", folder.filePath("a.jpg"));
        folder.write("Trip/img.jpg");
        folder.write("Trip/Day 1/img.jpg");
        folder.write("Trip/Day 1/Deep/clip.mp4");
        folder.write("Trip/.tidora-0a1b.p");
        folder.link("Trip/lnk.jpg", folder.filePath("a.jpg"));
        folder.write("Other/img.jpg");
        folder.write("Other/doc.pdf");
        folder.write(".hidden/x.jpg");
        // The .git folder makes the whole of project a skipped folder, so main.c is missing from
        // the plans below.
        folder.write("project/.git/config");
        folder.write("project/main.c");
        folder.write("node_modules/x/index.js");
        folder.write("Pictures/old.jpg");
        folder.link("trip link", folder.filePath("Trip"));

        SortingProvider provider;
        scan(provider, folder.path(), options);
        QCOMPARE(planOf(provider), plan);
        QCOMPARE(SubfolderWalk::describe(provider.subfolderCounts()), counts);
        QCOMPARE(provider.statusMessage(), QStringLiteral("%1 files found").arg(plan.size()));
    }

    void runsAndUndoesToTheExactPaths_data()
    {
        QTest::addColumn<bool>("keepStructure");
        QTest::addColumn<QStringList>("pictures");
        // Four files named img.jpg end up in one folder: the first keeps its name and the others
        // get _1 to _3.
        QTest::newRow("flattened, numbered where names clash")
            << false << QStringList{"img.jpg", "img_1.jpg", "img_2.jpg", "img_3.jpg"};
        QTest::newRow("structure kept") << true << QStringList{"Other", "Trip", "img.jpg"};
    }

    void runsAndUndoesToTheExactPaths()
    {
        QFETCH(bool, keepStructure);
        QFETCH(QStringList, pictures);
        TempFolder folder;
        for (const char *name :
             {"img.jpg", "Trip/img.jpg", "Trip/Day 1/img.jpg", "Other/img.jpg", "Other/notes.txt"})
            folder.write(QString::fromLatin1(name));
        // Gives one file a mode of its own, so a move or an undo that lost the mode would change
        // the fingerprint.
        QVERIFY(::chmod(QFile::encodeName(folder.filePath("Trip/img.jpg")).constData(), 0640) == 0);
        const QMap<QByteArray, QByteArray> before = fingerprints(folder.path());

        SortingProvider provider;
        scan(provider, folder.path(), included(SubfolderOptions::unlimited, keepStructure));
        sortForReal(provider);
        QCOMPARE(provider.runSummary().moved, 5);
        QCOMPARE(folder.list(QStringLiteral("Pictures")), pictures);
        // Every picture is there once, whichever name it got; the subfolders stay, emptied.
        QSet<QByteArray> contents;
        // Collects content hashes in a set, so a picture that overwrote another would leave fewer
        // than four. This relies on the four files having been written with different content.
        for (const auto &[path, hash] :
             FileTree::snapshot(QFile::encodeName(folder.filePath("Pictures"))).asKeyValueRange())
            if (hash != "folder")
                contents.insert(hash);
        QCOMPARE(contents.size(), 4);
        QCOMPARE(folder.list(QStringLiteral("Trip")), QStringList{"Day 1"});
        if (keepStructure)
            QVERIFY(folder.exists(QStringLiteral("Pictures/Trip/Day 1/img.jpg")));

        undoLastRun(provider);
        // Covers the folders too: those the run made must be gone again, and the emptied ones must
        // still be there.
        QCOMPARE(fingerprints(folder.path()), before);
    }

    // A card or a share mounted below the folder is entered only when asked; its files then move
    // across file systems, and back.
    void otherFileSystemsAreEnteredOnlyWhenAsked()
    {
        if (!MountNamespace::entered())
            QSKIP(qPrintable("No file system to mount: " + MountNamespace::unavailableReason()));
        TempFolder folder;
        folder.write("a.jpg");
        // Mounted before song.mp3 is written, so that the file lies on the other file system and
        // not in the folder underneath. Declared after the folder, the mount is also destroyed
        // before it.
        const TmpfsMount card(QFile::encodeName(folder.makeFolder(QStringLiteral("card"))), 1 << 20);
        QVERIFY2(card.isMounted(), qPrintable(card.error()));
        folder.write("card/DCIM/song.mp3");
        const QMap<QByteArray, QByteArray> before = fingerprints(folder.path());

        SortingProvider provider;
        scan(provider, folder.path(), included());
        QCOMPARE(planOf(provider), QStringList{"a.jpg -> Pictures/a.jpg"});
        QCOMPARE(provider.subfolderCounts()[SkipReason::otherFileSystem], 1);

        SubfolderOptions crossing = included();
        crossing.crossFileSystems = true;
        // Changing the options while a folder is chosen starts a new scan without choosing it
        // again. The two folders then entered are card and card/DCIM.
        provider.setSubfolderOptions(crossing);
        QTRY_VERIFY(!provider.isScanning());
        QCOMPARE(planOf(provider),
                 (QStringList{"a.jpg -> Pictures/a.jpg", "card/DCIM/song.mp3 -> Music/song.mp3"}));
        QCOMPARE(provider.subfolderCounts().entered, 2);
        sortForReal(provider);
        QCOMPARE(folder.list(QStringLiteral("Music")), QStringList{"song.mp3"});
        undoLastRun(provider);
        QCOMPARE(fingerprints(folder.path()), before);
    }

    // A rule's fixed destination is never entered at any depth, {path} places by the subfolder
    // itself, and the rule file's settings exclude folders too.
    void rulesPlaceFilesOfSubfolders()
    {
        TempFolder config;
        const QString rules = config.write(QStringLiteral("rules.toml"), R"([settings]
exclude_folders = ["Archive *"]

[[rule]]
name = "Invoices"
extensions = ["pdf"]
destination = "Work/Invoices"

[[rule]]
name = "Photos by trip"
extensions = ["jpg"]
destination = "Photos/{path}"
)");
        TempFolder folder;
        for (const char *name : {"a.jpg", "Trip/img.jpg", "Inbox/bill.pdf", "Work/Invoices/old.pdf",
                                 "Work/loose.pdf", "Archive 2020/x.pdf", "Photos/Trip/kept.jpg"})
            folder.write(QString::fromLatin1(name));
        SortingProviderServices services;
        services.rulesFile = rules;
        SortingProvider provider(services);
        // The structure is kept, so Inbox is added below Work/Invoices for bill.pdf. For
        // Photos/{path} the rule has already placed the subfolder, and Trip appears once, not
        // twice. For a.jpg, which lies in no subfolder, {path} is empty and the result is
        // Photos/a.jpg.
        scan(provider, folder.path(), included(SubfolderOptions::unlimited, true));
        QCOMPARE(planOf(provider),
                 (QStringList{"Inbox/bill.pdf -> Work/Invoices/Inbox/bill.pdf",
                              "Trip/img.jpg -> Photos/Trip/img.jpg",
                              "Work/loose.pdf -> Work/Invoices/Work/loose.pdf", "a.jpg -> Photos/a.jpg"}));
        // The two are Work/Invoices and Photos, the part of its destination before {path}. Work
        // itself is entered, which is how loose.pdf gets into the plan. The excluded folder is
        // Archive 2020, named by the rule file alone, as the options carry no exclusions.
        QCOMPARE(provider.subfolderCounts()[SkipReason::destination], 2);
        QCOMPARE(provider.subfolderCounts()[SkipReason::excluded], 1);
    }

    // A destination that begins with a field has no fixed folder to leave out of the walk: a file
    // already in the folder its rule sends it to is not planned, nor renamed by every run.
    void aFileAlreadyWhereItsRuleSendsItStays()
    {
        TempFolder config;
        const QString rules = config.write(QStringLiteral("rules.toml"),
                                           "[[rule]]\nname = \"By type\"\nextensions = [\"jpg\"]\n"
                                           "destination = \"{path}/Photos\"\n");
        TempFolder folder;
        folder.write(QStringLiteral("Trip/img.jpg"));
        folder.write(QStringLiteral("Trip/Photos/kept.jpg"));
        SortingProviderServices services;
        services.rulesFile = rules;
        SortingProvider provider(services);
        scan(provider, folder.path(), included());
        // For img.jpg {path} is Trip, even though the options ask for a flattened result, so the
        // destination becomes Trip/Photos.
        QCOMPARE(planOf(provider), QStringList{"Trip/img.jpg -> Trip/Photos/img.jpg"});
    }
};

// Written out instead of using QTEST_GUILESS_MAIN, which would create the application object
// first. The result of enter() is not needed here, since the mount test asks
// MountNamespace::entered() itself and the others run either way.
int main(int argc, char **argv)
{
    // Before any thread starts: a threaded process cannot change its namespaces.
    MountNamespace::enter();
    QCoreApplication app(argc, argv);
    TestSubfolders test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_subfolders.moc"
