/*
 * Runs the sorting provider over throwaway folders that hold files with equal content, and checks
 * what becomes of the copies under the keep-both, leave-in-place and Trash choices. A test builds
 * a folder, sets the choice on the provider before the scan, sorts, and then compares the status
 * message, the folder and the Trash with what it expects. The tests share one home Trash on disk,
 * which is emptied before each of them runs. Cases that need a second file system or root skip
 * themselves where these are not to be had.
 */
#include "providers/sorting_provider.h"
#include "support/child_script.h"
#include "support/fat_mount.h"
#include "support/file_tree.h"
#include "support/mount_namespace.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"
#include "support/tmpfs_mount.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtTest>
#include <qcoro/qcorotask.h>
#include <unistd.h>

namespace {

// The same size and seed give the same bytes on every run, so a failure can be repeated, while
// different seeds keep the photo, the document and the report from being taken for copies of each
// other.
QByteArray randomContent(qsizetype size, quint32 seed)
{
    // The bytes start out undefined, which is fine only because the loop below writes all of them;
    // bounded(256) gives 0 to 255.
    QByteArray content(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &byte : content)
        byte = static_cast<char>(generator.bounded(256));
    return content;
}

// init() deletes whatever this names, so the tests must run with the generic data location
// (XDG_DATA_HOME on Linux) set to a folder whose Trash may be lost.
QString homeTrash()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

// Gives an empty list for a folder that does not exist, so comparing with an empty list also
// passes when no Trash was ever made. QDir::System brings in links that lead nowhere, which
// QDir::Files alone leaves out.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

// A folder whose every kind of clash is there once: a copy of the file at its destination, a file
// of the same size that differs in its last byte, a second download of a file beside it, two empty
// files, and a link that leads to a copy.
void makeClashes(TempFolder &temp)
{
    // Six loose files come out of this function: photo.jpg, doc.pdf, report.pdf, report (1).pdf,
    // empty.txt and link.jpg. Two of them count as copies, photo.jpg and report (1).pdf, and the
    // numbers in the tests' status messages follow from that.
    const QByteArray photo = randomContent(100 * 1024, 1);
    QByteArray document = randomContent(30 * 1024, 2);
    const QByteArray report = randomContent(9000, 3);
    temp.write("Pictures/photo.jpg", photo);
    temp.write("photo.jpg", photo);
    temp.write("Documents/doc.pdf", document);
    // Flipping the lowest bit changes the byte whatever its value, and the size stays the same, so
    // a comparison by size or by the start of the file would wrongly call the two equal. It must
    // come after the first write, which needs the unchanged bytes.
    document[document.size() - 1] = static_cast<char>(document.back() ^ 1);
    temp.write("doc.pdf", document);
    temp.write("report.pdf", report);
    // Both reports are loose and Documents has none yet, so this copy can only be found by
    // comparing the files to be sorted with each other, not with their destination.
    temp.write("report (1).pdf", report);
    temp.write("Documents/empty.txt", "");
    temp.write("empty.txt", "");
    // The link's target and Pictures/link.jpg have equal bytes. Code that read through link.jpg
    // would take the link for a copy; the tests expect it to be moved as link_1.jpg instead.
    temp.write("elsewhere/link.jpg", photo);
    temp.write("Pictures/link.jpg", photo);
    temp.link("link.jpg", "elsewhere/link.jpg");
}

} // namespace

// Qt Test calls a test once for each row of the function with the same name plus _data, and calls
// init() before each such row, so no row sees what an earlier one put in the Trash.
class TestIdenticalSort : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The link has to go first: removeRecursively() lists the folder through a link and would
        // empty the folder the link leads to. On a real folder this call fails without harm and
        // the next line does the work.
        QFile::remove(homeTrash()); // a link a failed test left
        QDir(homeTrash()).removeRecursively();
    }

    void eachActionTreatsTheCopiesAndOnlyThem_data()
    {
        QTest::addColumn<IdenticalAction>("action");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("left");    // in the folder
        QTest::addColumn<QStringList>("trashed"); // in the home trash
        const QStringList pictures{"link.jpg", "link_1.jpg", "photo.jpg"};
        // All six loose files are moved, the two copies among them under names that are still
        // free. In the other two rows 6 - 2 = 4 files are moved and the copies are counted apart.
        QTest::newRow("keep both") << IdenticalAction::keepBoth << "Successfully sorted 6 files!"
                                   << QStringList() << QStringList();
        QTest::newRow("leave in place")
            << IdenticalAction::skip << "Sorted 4 files, 2 identical left in place"
            << QStringList{"photo.jpg", "report (1).pdf"} << QStringList();
        QTest::newRow("move to the Trash")
            << IdenticalAction::trash << "Sorted 4 files, 2 identical moved to the Trash" << QStringList()
            << QStringList{"photo.jpg", "report (1).pdf"};
    }

    void eachActionTreatsTheCopiesAndOnlyThem()
    {
        QFETCH(IdenticalAction, action);
        QFETCH(QString, status);
        QFETCH(QStringList, left);
        QFETCH(QStringList, trashed);
        TempFolder temp;
        makeClashes(temp);
        // Grouped by content rather than by path, so that the comparison after the sort is not
        // disturbed by files that moved or were renamed.
        const QMap<QByteArray, QList<QByteArray>> before =
            FileTree::byContent(FileTree::snapshot(QFile::encodeName(temp.path())));
        SortingProvider provider;
        provider.setIdenticalAction(action);
        QVERIFY(SortingRuns::scanAndSort(provider, temp.path()));
        QCOMPARE(provider.statusMessage(), status);

        // Names compare by character code, capitals first. The names in left begin with p and r
        // and so sort after "elsewhere", which is why appending them gives the sorted list.
        QCOMPARE(temp.list(), QStringList({"Documents", "Pictures", "elsewhere"}) + left);
        // Links, empty files and files that differ in one byte are numbered as always.
        const bool keepBoth = action == IdenticalAction::keepBoth;
        // link_1.jpg is the link from the folder, numbered because Pictures has a link.jpg
        // already. photo_1.jpg is the copy and turns up only when both are kept.
        QCOMPARE(temp.list("Pictures"),
                 keepBoth ? QStringList({"link.jpg", "link_1.jpg", "photo.jpg", "photo_1.jpg"})
                          : QStringList({"link.jpg", "link_1.jpg", "photo.jpg"}));
        QStringList documents{"doc.pdf", "doc_1.pdf", "empty.txt", "empty_1.txt", "report.pdf"};
        // Index 4 puts the name just before report.pdf, its place in the sorted list, since the
        // space after "report" sorts before the dot. It keeps its own name because no other file
        // in Documents has it.
        if (keepBoth)
            documents.insert(4, "report (1).pdf");
        QCOMPARE(temp.list("Documents"), documents);
        QCOMPARE(namesIn(homeTrash() + "/files"), trashed);

        // Nothing is lost: every content is still in the folder, and a copy in the Trash too.
        const QMap<QByteArray, QList<QByteArray>> after =
            FileTree::byContent(FileTree::snapshot(QFile::encodeName(temp.path())));
        // Only the contents are compared, not how many files have them. A trashed copy may thus be
        // missing from the folder, but one file with its bytes must remain there.
        QCOMPARE(after.keys(), before.keys());
        for (const QString &name : trashed) {
            const QByteArray info =
                FileTree::read(QFile::encodeName(homeTrash() + "/info/" + name + ".trashinfo"));
            // The home Trash records the absolute path, percent-encoded except for the slashes:
            // "report (1).pdf" is written as "report%20%281%29.pdf". The check ends at the date's
            // key because the time differs from run to run.
            QVERIFY(info.startsWith(
                "[Trash Info]\nPath=" + QFile::encodeName(temp.filePath(name)).toPercentEncoding("/") +
                "\nDeletionDate="));
        }
    }

    // Uses one provider throughout and never leaves the dry run, so the three choices are planned
    // for the same untouched folder.
    void thePreviewMarksTheCopiesAndTheDryRunCountsThem()
    {
        TempFolder temp;
        makeClashes(temp);
        SortingProvider provider;
        provider.setIdenticalAction(IdenticalAction::skip);
        QVERIFY(SortingRuns::chooseFolder(provider, temp.path()));
        QMap<QString, QString> marks;
        for (const FileMoveOperation &entry : provider.previewFiles())
            marks.insert(entry.fileName(), entry.identicalTo());
        // Paths are relative to the sorted folder. Of the two reports only "report (1).pdf" is
        // marked; report.pdf is the one it is compared to and is sorted as usual.
        const QMap<QString, QString> expected{{"doc.pdf", ""},
                                              {"empty.txt", ""},
                                              {"link.jpg", ""},
                                              {"photo.jpg", "Pictures/photo.jpg"},
                                              {"report (1).pdf", "report.pdf"},
                                              {"report.pdf", ""}};
        QCOMPARE(marks, expected);
        QCoro::waitFor(provider.sortFiles());
        QCOMPARE(
            provider.statusMessage(),
            QStringLiteral("Dry run completed - Preview 4 files to be sorted, 2 identical left in place"));

        // Another choice plans the folder anew; keeping both marks nothing, as before.
        provider.setIdenticalAction(IdenticalAction::trash);
        // The new choice starts a scan of its own. The wait runs the event loop until that scan is
        // over, so that sortFiles() counts by the new plan and not by the one made for skip.
        QTRY_VERIFY(!provider.isScanning());
        QCoro::waitFor(provider.sortFiles());
        QCOMPARE(provider.statusMessage(),
                 QStringLiteral(
                     "Dry run completed - Preview 4 files to be sorted, 2 identical moved to the Trash"));
        provider.setIdenticalAction(IdenticalAction::keepBoth);
        QTRY_VERIFY(!provider.isScanning());
        // all_of is also true for an empty list; the 6 files in the status below show that the
        // preview was not empty.
        QVERIFY(std::all_of(provider.previewFiles().begin(), provider.previewFiles().end(),
                            [](const FileMoveOperation &entry) { return entry.identicalTo().isEmpty(); }));
        QCoro::waitFor(provider.sortFiles());
        QCOMPARE(provider.statusMessage(),
                 QStringLiteral("Dry run completed - Preview 6 files to be sorted"));
        // Three dry runs later the folder still has all its loose files and no category folder has
        // been added.
        QCOMPARE(temp.list(), QStringList({"Documents", "Pictures", "doc.pdf", "elsewhere", "empty.txt",
                                           "link.jpg", "photo.jpg", "report (1).pdf", "report.pdf"}));
    }

    void aRulesChoiceOverridesTheOptionsForTheFilesItSorts_data()
    {
        QTest::addColumn<IdenticalAction>("chosen"); // in the options
        QTest::addColumn<QString>("dryRun");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("documents");
        QTest::newRow("options keep both")
            << IdenticalAction::keepBoth
            << "Dry run completed - Preview 2 files to be sorted, 1 identical moved to the Trash"
            << "Sorted 2 files, 1 identical moved to the Trash"
            << QStringList{"invoice.pdf", "invoice_1.pdf", "notes.txt", "notes_1.txt"};
        // One file for each treatment: the invoice is moved by its rule, the notes stay because of
        // the options, and the photo is trashed by its rule. In the row above the notes are moved
        // too, which makes 2 files sorted.
        QTest::newRow("options leave in place")
            << IdenticalAction::skip
            << "Dry run completed - Preview 1 files to be sorted, 1 identical left in place, 1 identical "
               "moved to the Trash"
            << "Sorted 1 files, 1 identical left in place, 1 identical moved to the Trash"
            << QStringList{"invoice.pdf", "invoice_1.pdf", "notes.txt"};
    }

    // Photos go to the Trash and invoices keep both by their rules, whatever the options say; the
    // notes no rule takes follow the options.
    void aRulesChoiceOverridesTheOptionsForTheFilesItSorts()
    {
        QFETCH(IdenticalAction, chosen);
        QFETCH(QString, dryRun);
        QFETCH(QString, status);
        QFETCH(QStringList, documents);
        TempFolder temp;
        // A folder of its own for the rules file, which would otherwise lie among the files to be
        // sorted.
        TempFolder data;
        for (const char *name : {"Pictures/photo.jpg", "photo.jpg"})
            temp.write(name, "the same photo");
        for (const char *name : {"Documents/invoice.pdf", "invoice.pdf"})
            temp.write(name, "the same invoice");
        for (const char *name : {"Documents/notes.txt", "notes.txt"})
            temp.write(name, "the same notes");
        SortingProvider::Services services;
        // The rules must be in the services before the provider is made. No rule matches
        // notes.txt, so what happens to it shows the options at work.
        services.rulesFile =
            data.write("rules.toml", "[[rule]]\nname = \"Photos\"\nextensions = [\"jpg\"]\n"
                                     "destination = \"Pictures\"\nidentical = \"trash\"\n"
                                     "[[rule]]\nname = \"Invoices\"\nnames = [\"invoice*\"]\n"
                                     "destination = \"Documents\"\nidentical = \"keep-both\"\n");
        SortingProvider provider(services);
        provider.setIdenticalAction(chosen);
        QVERIFY(SortingRuns::chooseFolder(provider, temp.path()));
        QCoro::waitFor(provider.sortFiles());
        QCOMPARE(provider.statusMessage(), dryRun);
        // Goes on with the provider that did the dry run, so the preview's counts and the real
        // ones belong to the same folder and choices.
        SortingRuns::sortForReal(provider);
        QCOMPARE(provider.statusMessage(), status);
        QCOMPARE(namesIn(homeTrash() + "/files"), QStringList{"photo.jpg"});
        QCOMPARE(temp.list("Pictures"), QStringList{"photo.jpg"});
        QCOMPARE(temp.list("Documents"), documents);
    }

    void anUndoBringsTrashedCopiesBack()
    {
        TempFolder temp;
        makeClashes(temp);
        const QMap<QByteArray, QByteArray> before = FileTree::snapshot(QFile::encodeName(temp.path()));
        SortingProvider provider;
        provider.setIdenticalAction(IdenticalAction::trash);
        QVERIFY(SortingRuns::scanAndSort(provider, temp.path()));
        // The run's id is optional and is dereferenced right below, so it has to be checked first.
        QVERIFY(provider.lastRunId());
        QCoro::waitFor(provider.undoRun(*provider.lastRunId()));
        // The 4 moved files and the 2 trashed copies are counted together, 4 + 2 = 6.
        QCOMPARE(provider.statusMessage(), QStringLiteral("Successfully restored 6 files!"));
        QCOMPARE(FileTree::snapshot(QFile::encodeName(temp.path())), before);
        QCOMPARE(namesIn(homeTrash() + "/files"), QStringList());
        // A file in the Trash has two parts, the file itself and its .trashinfo. An undo that left
        // the second behind would leave an entry with no file.
        QCOMPARE(namesIn(homeTrash() + "/info"), QStringList());

        // The history names what the run did with them.
        const std::optional<Journal::RunFiles> files =
            QCoro::waitFor(provider.journalRunFiles(*provider.lastRunId()));
        QVERIFY(files);
        const auto photo = std::find_if(files->files.begin(), files->files.end(),
                                        [](const JournalFile &file) { return file.name == "photo.jpg"; });
        // The undo does not rewrite the outcome: the record still says the file was trashed, and
        // restoredTo tells that it came back and where.
        QCOMPARE(photo->outcome, JournalFile::Outcome::trashed);
        QCOMPARE(photo->identicalTo, QByteArray("Pictures/photo.jpg"));
        QCOMPARE(photo->restoredTo, QByteArray("photo.jpg"));
    }

    void aCopyInASubfolderGoesToTheTrashAndComesBack()
    {
        TempFolder temp;
        temp.write("Pictures/photo.jpg", "the same photo");
        temp.write("Trip/photo.jpg", "the same photo");
        temp.write("Trip/other.jpg", "another photo");
        const QMap<QByteArray, QByteArray> before = FileTree::snapshot(QFile::encodeName(temp.path()));
        SortingProvider provider;
        provider.setIdenticalAction(IdenticalAction::trash);
        // Set before the scan, because the loose files here are all in Trip and would not be found
        // without it.
        SubfolderOptions subfolders;
        subfolders.include = true;
        provider.setSubfolderOptions(subfolders);
        QVERIFY(SortingRuns::scanAndSort(provider, temp.path()));
        QCOMPARE(provider.statusMessage(), QStringLiteral("Sorted 1 files, 1 identical moved to the Trash"));
        QCOMPARE(namesIn(homeTrash() + "/files"), QStringList{"photo.jpg"});
        QCOMPARE(
            FileTree::read(QFile::encodeName(homeTrash() + "/info/photo.jpg.trashinfo")).split('\n').value(1),
            "Path=" + QFile::encodeName(temp.filePath("Trip/photo.jpg")).toPercentEncoding("/"));
        QCoro::waitFor(provider.undoRun(*provider.lastRunId()));
        QCOMPARE(FileTree::snapshot(QFile::encodeName(temp.path())), before);
        QCOMPARE(namesIn(homeTrash() + "/info"), QStringList());
    }

    void aCopyOnAnotherFileSystemGoesToThatFileSystemsTrash()
    {
        if (!MountNamespace::entered())
            QSKIP(qPrintable("No second file system: " + MountNamespace::unavailableReason()));
        TempFolder temp;
        const QString top = temp.makeFolder("volume");
        // Declared after temp, so it is destroyed before the folder that holds the mount point.
        // The files are written after mounting, as the mount would hide anything put there
        // earlier.
        TmpfsMount mount(QFile::encodeName(top), 4 << 20);
        QVERIFY2(mount.isMounted(), qPrintable(mount.error()));
        temp.write("volume/Downloads/Pictures/photo.jpg", "the same photo");
        temp.write("volume/Downloads/photo.jpg", "the same photo");
        SortingProvider provider;
        provider.setIdenticalAction(IdenticalAction::trash);
        QVERIFY(SortingRuns::scanAndSort(provider, temp.filePath("volume/Downloads")));
        QCOMPARE(provider.statusMessage(), QStringLiteral("Sorted 0 files, 1 identical moved to the Trash"));
        const QString trash = top + "/.Trash-" + QString::number(geteuid());
        QCOMPARE(namesIn(trash + "/files"), QStringList{"photo.jpg"});
        // On a volume the path is relative to its top, here "volume", so the entry stays right
        // when the volume is mounted somewhere else.
        QCOMPARE(FileTree::read(QFile::encodeName(trash + "/info/photo.jpg.trashinfo")).split('\n').value(1),
                 QByteArray("Path=Downloads/photo.jpg"));
        // The home Trash must not even be created, let alone receive the copy across file systems.
        QVERIFY(!QFile::exists(homeTrash()));
    }

    void aCopyUnsafeToTrashNeverGoesThere_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason"); // of the identical file left in place, if any
        QTest::newRow("open for writing by another program") << "writer"
                                                             << "Sorted 0 files, 1 in use left in place"
                                                             << "";
        QTest::newRow("a link to a copy") << "link"
                                          << "Successfully sorted 1 files!"
                                          << "";
        // Here the destination has no bytes of its own. Trashing the file would leave a link to
        // nothing, so equal content seen through the link must not count as a copy.
        QTest::newRow("its destination a link to it") << "destination link"
                                                      << "Successfully sorted 1 files!"
                                                      << "";
        // Both names belong to one file, so equal bytes prove nothing about a second copy.
        QTest::newRow("its destination a hard link of it") << "hard link"
                                                           << "Successfully sorted 1 files!"
                                                           << "";
        QTest::newRow("another user's") << "owner"
                                        << "Sorted 0 files, 1 identical left in place"
                                        << "it belongs to another user";
        QTest::newRow("on a FUSE file system") << "fuse"
                                               << "Sorted 0 files, 1 identical left in place"
                                               << "its file system may answer reads from a cache";
    }

    // Each is left or moved as keeping both would, and the Trash stays empty.
    void aCopyUnsafeToTrashNeverGoesThere()
    {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        if (kind == u"owner" && geteuid() != 0)
            QSKIP("Only root can give a file to another user");
        TempFolder temp;
        // Holds the mount until the test ends and stays null in the other rows. It is declared
        // after temp so that it goes before the folder it is mounted in.
        std::unique_ptr<FatMount> volume;
        QString folder = temp.path();
        if (kind == u"fuse") {
            if (!MountNamespace::entered())
                QSKIP(qPrintable("No FUSE file system: " + MountNamespace::unavailableReason()));
            volume = std::make_unique<FatMount>(QFile::encodeName(temp.makeFolder("card")), 8 << 20);
            if (!volume->isMounted())
                QSKIP(qPrintable("No FUSE file system: " + volume->error()));
            folder = temp.makeFolder("card/DCIM");
        }
        const QString copy = folder + "/photo.jpg";
        const QString original = folder + "/Pictures/photo.jpg";
        QDir().mkpath(folder + "/Pictures");
        FileTree::write(QFile::encodeName(original), "the same photo");
        QProcess writer;
        // In this row the loose photo.jpg is a link to a third file with the same bytes; in all
        // the others it is a regular file.
        if (kind == u"link") {
            temp.write("elsewhere/photo.jpg", "the same photo");
            QVERIFY(QFile::link(temp.filePath("elsewhere/photo.jpg"), copy));
        } else {
            FileTree::write(QFile::encodeName(copy), "the same photo");
        }
        if (kind == u"destination link") {
            QFile::remove(original);
            // The text is read from Pictures, so "../photo.jpg" leads back to the loose file
            // itself.
            QVERIFY(QFile::link("../photo.jpg", original));
        } else if (kind == u"hard link") {
            // link() fails when the new name exists, so the original has to be removed first.
            QFile::remove(original);
            QCOMPARE(::link(QFile::encodeName(copy).constData(), QFile::encodeName(original).constData()), 0);
        } else if (kind == u"owner") {
            QCOMPARE(::chown(QFile::encodeName(copy).constData(), 65534, 65534), 0);
        } else if (kind == u"writer") {
            writer.setWorkingDirectory(folder);
            // Opening with >> leaves the bytes as they are, so the file is still equal to the
            // original. "open" is printed after descriptor 3 is open, and reading it proves that
            // the sort starts with the file in use. exec puts sleep in the shell's place, so
            // kill() ends the very process that holds the file.
            writer.start("sh", {"-c", "exec 3>>photo.jpg; echo open; exec sleep 60"});
            QVERIFY(writer.waitForReadyRead(10000));
        }
        SortingProvider provider;
        provider.setIdenticalAction(IdenticalAction::trash);
        QVERIFY(SortingRuns::scanAndSort(provider, folder));
        // Not before the sort is over, or the file would no longer be in use. In the rows that
        // started no process both calls do nothing.
        writer.kill();
        writer.waitForFinished();
        QCOMPARE(provider.statusMessage(), status);
        if (!reason.isEmpty())
            QCOMPARE(provider.runSummary().identicalFiles.value(0).reason,
                     "identical to Pictures/photo.jpg, not put in the Trash: " + reason);
        QCOMPARE(namesIn(homeTrash() + "/files"), QStringList());
        QCOMPARE(namesIn(homeTrash() + "/info"), QStringList());
        // Only the FUSE row has a card folder. There the volume's own Trash may have been created,
        // but it must hold nothing.
        QVERIFY(!QDir(temp.filePath("card/.Trash-" + QString::number(geteuid()) + "/files")).exists() ||
                namesIn(temp.filePath("card/.Trash-" + QString::number(geteuid()) + "/files")).isEmpty());
        // Nothing is lost: the copy is where it was or beside the file it is the same as.
        const QStringList where = QDir(folder).entryList(QDir::Files | QDir::System) +
                                  QDir(folder + "/Pictures").entryList(QDir::Files | QDir::System);
        // The original and the copy, whether the copy stayed in the folder or went to Pictures
        // under another name. QDir::System keeps a link in the count even if the file it names has
        // moved away.
        QCOMPARE(where.size(), 2);
    }

    void aRefusedTrashLeavesTheCopyWithTheReason_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // %1: the home trash, %2: the top of the volume, %3: the uid
        QTest::newRow("the home Trash is a link") << "link"
                                                  << "the Trash folder %1 is a link";
        QTest::newRow("the home Trash is another user's") << "owner"
                                                          << "the Trash folder %1 belongs to another user";
        // Both places are tried, the shared .Trash first and then the user's own .Trash-uid, and
        // the two refusals are joined by a semicolon.
        QTest::newRow("a volume's shared Trash without the sticky bit, its own one a link")
            << "volume"
            << "the Trash folder %2/.Trash has no sticky bit; the Trash folder %2/.Trash-%3 is a link";
    }

    void aRefusedTrashLeavesTheCopyWithTheReason()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        if (kind == u"owner" && geteuid() != 0)
            QSKIP("Only root can give a folder to another user");
        if (kind == u"volume" && !MountNamespace::entered())
            QSKIP(qPrintable("No second file system: " + MountNamespace::unavailableReason()));
        TempFolder temp;
        const QString top = temp.makeFolder("volume");
        std::unique_ptr<TmpfsMount> mount;
        QString folder = temp.path();
        const QString uid = QString::number(geteuid());
        if (kind == u"volume") {
            mount = std::make_unique<TmpfsMount>(QFile::encodeName(top), 4 << 20);
            QVERIFY2(mount->isMounted(), qPrintable(mount->error()));
            folder = temp.makeFolder("volume/Downloads");
            // Run after mounting, so that the folders are on the volume. chmod 777 sets no sticky
            // bit, and "mine" is on the same volume, so the link itself is the one reason to
            // refuse the second Trash.
            ChildScript::run(top, "mkdir .Trash mine && chmod 777 .Trash && ln -s mine .Trash-" + uid);
        }
        const QString elsewhere = temp.makeFolder("elsewhere");
        // init() removes the Trash but does not make its parent, which both the link and mkdir
        // below need.
        QDir().mkpath(QFileInfo(homeTrash()).path());
        if (kind == u"link")
            QVERIFY(QFile::link(elsewhere, homeTrash()));
        else if (kind == u"owner")
            ChildScript::run(QFileInfo(homeTrash()).path(), "mkdir Trash && chown 65534 Trash");
        FileTree::makeFolder(QFile::encodeName(folder + "/Pictures"));
        FileTree::write(QFile::encodeName(folder + "/Pictures/photo.jpg"), "the same photo");
        FileTree::write(QFile::encodeName(folder + "/photo.jpg"), "the same photo");
        SortingProvider provider;
        provider.setIdenticalAction(IdenticalAction::trash);
        QVERIFY(SortingRuns::scanAndSort(provider, folder));
        // A refused Trash counts as a failure, unlike a copy that is left in place because it may
        // not be trashed.
        QCOMPARE(provider.statusMessage(), QStringLiteral("Sorted 0 files, 1 failed"));
        // replace() leaves a text without the placeholder as it is, so one chain serves all the
        // rows, though none of them uses all three.
        QCOMPARE(provider.runSummary().failures.value(0).reason,
                 "not put in the Trash: " +
                     reason.replace("%1", homeTrash()).replace("%2", top).replace("%3", uid));
        QCOMPARE(FileTree::read(QFile::encodeName(folder + "/photo.jpg")), "the same photo");
        // The link's target must stay empty: nothing may be written through the link before it is
        // refused.
        QCOMPARE(temp.list("elsewhere"), QStringList());
        if (kind == u"link")
            QFile::remove(homeTrash());
        if (kind == u"volume")
            QCOMPARE(temp.list("volume/mine"), QStringList());
    }
};

// Carries on when the namespace cannot be entered; the tests that mount something ask entered()
// and skip themselves.
int main(int argc, char **argv)
{
    // Before any thread starts: a threaded process cannot change its namespaces.
    MountNamespace::enter();
    // Provides the event loop that QCoro::waitFor and QTRY_VERIFY wait in; no window is needed.
    QCoreApplication app(argc, argv);
    TestIdenticalSort test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_identical_sort.moc"
