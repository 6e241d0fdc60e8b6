#include "providers/sorting_provider.h"
#include "support/file_tree.h"
#include "support/mount_namespace.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"
#include "support/tmpfs_mount.h"

#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtTest>
#include <qcoro/qcorotask.h>
#include <unistd.h>

namespace {

QByteArray randomContent(qsizetype size, quint32 seed)
{
    QByteArray content(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &byte : content)
        byte = static_cast<char>(generator.bounded(256));
    return content;
}

QString homeTrash()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

// A folder whose every kind of clash is there once: a copy of the file at its destination, a file
// of the same size that differs in its last byte, a second download of a file beside it, two empty
// files, and a link that leads to a copy.
void makeClashes(TempFolder &temp)
{
    const QByteArray photo = randomContent(100 * 1024, 1);
    QByteArray document = randomContent(30 * 1024, 2);
    const QByteArray report = randomContent(9000, 3);
    temp.write("Pictures/photo.jpg", photo);
    temp.write("photo.jpg", photo);
    temp.write("Documents/doc.pdf", document);
    document[document.size() - 1] = static_cast<char>(document.back() ^ 1);
    temp.write("doc.pdf", document);
    temp.write("report.pdf", report);
    temp.write("report (1).pdf", report);
    temp.write("Documents/empty.txt", "");
    temp.write("empty.txt", "");
    temp.write("elsewhere/link.jpg", photo);
    temp.write("Pictures/link.jpg", photo);
    temp.link("link.jpg", "elsewhere/link.jpg");
}

} // namespace

class TestIdenticalSort : public QObject
{
    Q_OBJECT

private slots:
    void init() { QDir(homeTrash()).removeRecursively(); }

    void eachActionTreatsTheCopiesAndOnlyThem_data()
    {
        QTest::addColumn<IdenticalAction>("action");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("left");    // in the folder
        QTest::addColumn<QStringList>("trashed"); // in the home trash
        const QStringList pictures{"link.jpg", "link_1.jpg", "photo.jpg"};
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
        const QMap<QByteArray, QList<QByteArray>> before =
            FileTree::byContent(FileTree::snapshot(QFile::encodeName(temp.path())));
        SortingProvider provider;
        provider.setIdenticalAction(action);
        QVERIFY(SortingRuns::scanAndSort(provider, temp.path()));
        QCOMPARE(provider.statusMessage(), status);

        QCOMPARE(temp.list(), QStringList({"Documents", "Pictures", "elsewhere"}) + left);
        // Links, empty files and files that differ in one byte are numbered as always.
        const bool keepBoth = action == IdenticalAction::keepBoth;
        QCOMPARE(temp.list("Pictures"),
                 keepBoth ? QStringList({"link.jpg", "link_1.jpg", "photo.jpg", "photo_1.jpg"})
                          : QStringList({"link.jpg", "link_1.jpg", "photo.jpg"}));
        QStringList documents{"doc.pdf", "doc_1.pdf", "empty.txt", "empty_1.txt", "report.pdf"};
        if (keepBoth)
            documents.insert(4, "report (1).pdf");
        QCOMPARE(temp.list("Documents"), documents);
        QCOMPARE(namesIn(homeTrash() + "/files"), trashed);

        // Nothing is lost: every content is still in the folder, and a copy in the Trash too.
        const QMap<QByteArray, QList<QByteArray>> after =
            FileTree::byContent(FileTree::snapshot(QFile::encodeName(temp.path())));
        QCOMPARE(after.keys(), before.keys());
        for (const QString &name : trashed) {
            const QByteArray info =
                FileTree::read(QFile::encodeName(homeTrash() + "/info/" + name + ".trashinfo"));
            QVERIFY(info.startsWith(
                "[Trash Info]\nPath=" + QFile::encodeName(temp.filePath(name)).toPercentEncoding("/") +
                "\nDeletionDate="));
        }
    }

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
        QTRY_VERIFY(!provider.isScanning());
        QCoro::waitFor(provider.sortFiles());
        QCOMPARE(provider.statusMessage(),
                 QStringLiteral(
                     "Dry run completed - Preview 4 files to be sorted, 2 identical moved to the Trash"));
        provider.setIdenticalAction(IdenticalAction::keepBoth);
        QTRY_VERIFY(!provider.isScanning());
        QVERIFY(std::all_of(provider.previewFiles().begin(), provider.previewFiles().end(),
                            [](const FileMoveOperation &entry) { return entry.identicalTo().isEmpty(); }));
        QCoro::waitFor(provider.sortFiles());
        QCOMPARE(provider.statusMessage(),
                 QStringLiteral("Dry run completed - Preview 6 files to be sorted"));
        QCOMPARE(temp.list(), QStringList({"Documents", "Pictures", "doc.pdf", "elsewhere", "empty.txt",
                                           "link.jpg", "photo.jpg", "report (1).pdf", "report.pdf"}));
    }

    void anUndoBringsTrashedCopiesBack()
    {
        TempFolder temp;
        makeClashes(temp);
        const QMap<QByteArray, QByteArray> before = FileTree::snapshot(QFile::encodeName(temp.path()));
        SortingProvider provider;
        provider.setIdenticalAction(IdenticalAction::trash);
        QVERIFY(SortingRuns::scanAndSort(provider, temp.path()));
        QVERIFY(provider.lastRunId());
        QCoro::waitFor(provider.undoRun(*provider.lastRunId()));
        QCOMPARE(provider.statusMessage(), QStringLiteral("Successfully restored 6 files!"));
        QCOMPARE(FileTree::snapshot(QFile::encodeName(temp.path())), before);
        QCOMPARE(namesIn(homeTrash() + "/files"), QStringList());
        QCOMPARE(namesIn(homeTrash() + "/info"), QStringList());

        // The history names what the run did with them.
        const std::optional<Journal::RunFiles> files =
            QCoro::waitFor(provider.journalRunFiles(*provider.lastRunId()));
        QVERIFY(files);
        const auto photo = std::find_if(files->files.begin(), files->files.end(),
                                        [](const JournalFile &file) { return file.name == "photo.jpg"; });
        QCOMPARE(photo->outcome, JournalFile::Outcome::trashed);
        QCOMPARE(photo->identicalTo, QByteArray("Pictures/photo.jpg"));
        QCOMPARE(photo->restoredTo, QByteArray("photo.jpg"));
    }

    void aCopyOnAnotherFileSystemGoesToThatFileSystemsTrash()
    {
        if (!MountNamespace::entered())
            QSKIP(qPrintable("No second file system: " + MountNamespace::unavailableReason()));
        TempFolder temp;
        const QString top = temp.makeFolder("volume");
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
        QCOMPARE(FileTree::read(QFile::encodeName(trash + "/info/photo.jpg.trashinfo")).split('\n').value(1),
                 QByteArray("Path=Downloads/photo.jpg"));
        QVERIFY(!QFile::exists(homeTrash()));
    }

    void aRefusedTrashLeavesTheCopyWithTheReason()
    {
        TempFolder temp;
        temp.write("Pictures/photo.jpg", "the same photo");
        temp.write("photo.jpg", "the same photo");
        QDir().mkpath(QFileInfo(homeTrash()).path());
        const QString elsewhere = temp.makeFolder("elsewhere");
        QVERIFY(QFile::link(elsewhere, homeTrash()));
        SortingProvider provider;
        provider.setIdenticalAction(IdenticalAction::trash);
        QVERIFY(SortingRuns::scanAndSort(provider, temp.path()));
        QCOMPARE(provider.statusMessage(), QStringLiteral("Sorted 0 files, 1 failed"));
        QCOMPARE(provider.runSummary().failures.value(0).reason,
                 QStringLiteral("not put in the Trash: the Trash folder %1 is a link").arg(homeTrash()));
        QCOMPARE(temp.read("photo.jpg"), "the same photo");
        QCOMPARE(temp.list("elsewhere"), QStringList());
        QFile::remove(homeTrash());
    }
};

int main(int argc, char **argv)
{
    // Before any thread starts: a threaded process cannot change its namespaces.
    MountNamespace::enter();
    QCoreApplication app(argc, argv);
    TestIdenticalSort test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_identical_sort.moc"
