/*
 * Sorts pictures into a category folder on another file system and checks content, names,
 * permissions and the removal of the sources, then what remains when the destination is too small.
 * The main function enters the mount namespace first, init() skips each test if that did not work,
 * and each test then mounts a tmpfs of the size it needs.
 */
#include "providers/sorting_provider.h"
#include "support/file_tree.h"
#include "support/mount_namespace.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"
#include "support/tmpfs_mount.h"

#include <QRandomGenerator>
#include <QtTest>
#include <sys/stat.h>

namespace {

// The size is also the seed, so the same size gives the same bytes on every run. It must be a
// multiple of 4, since only whole 32-bit words are filled: 3 << 20 bytes make 786432 words.
QByteArray randomContent(qsizetype size)
{
    QByteArray content(size, Qt::Uninitialized);
    QRandomGenerator generator(static_cast<quint32>(size));
    generator.fillRange(reinterpret_cast<quint32 *>(content.data()), size / 4);
    return content;
}

} // namespace

// A rename cannot cross from one file system to another, so these moves take the copy fallback. The
// second file system is a tmpfs the test mounts in a mount namespace of its own.
class TestCrossDevice : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before each test and data row, and a skip here keeps the test body from running.
        if (!MountNamespace::entered())
            QSKIP(qPrintable("No second file system to move to: " + MountNamespace::unavailableReason()));
    }

    void filesAreCopiedAcrossAndTheirSourcesRemoved_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("category folder is a mount") << false;
        QTest::newRow("category folder links to another file system") << true;
    }

    void filesAreCopiedAcrossAndTheirSourcesRemoved()
    {
        QFETCH(bool, throughLink);
        TempFolder temp;
        const QByteArray root = QFile::encodeName(temp.path());
        const QByteArray other = root + (throughLink ? "/elsewhere" : "/Pictures");
        FileTree::makeFolder(other);
        // Declared after the temporary folder, so it is destroyed before it.
        TmpfsMount mount(other, 8 << 20);
        QVERIFY2(mount.isMounted(), qPrintable(mount.error()));
        if (throughLink)
            temp.link("Pictures", temp.filePath("elsewhere"));
        // Written after mounting: a file put there earlier would be hidden beneath the mount, and
        // c.jpg would meet no collision.
        FileTree::write(other + "/c.jpg", "already there");
        const QByteArray big = randomContent(3 << 20);
        FileTree::write(root + "/a.jpg", big);
        FileTree::write(root + "/c.jpg", "collides");
        // A mode unlike the usual 0644, so the check on the copy shows that it was carried over
        // from the source.
        QCOMPARE(chmod(root + "/c.jpg", 0640), 0);

        SortingProvider provider;
        QVERIFY(SortingRuns::scanAndSort(provider, temp.path()));
        QCOMPARE(provider.statusMessage(), QStringLiteral("Successfully sorted 2 files!"));
        QCOMPARE(FileTree::read(other + "/a.jpg"), big);
        QCOMPARE(FileTree::read(other + "/c.jpg"), "already there");
        QCOMPARE(FileTree::read(other + "/c_1.jpg"), "collides");
        struct stat copied;
        QCOMPARE(stat(other + "/c_1.jpg", &copied), 0);
        // The mask drops the file type bits: 0100640 becomes 0640.
        QCOMPARE(copied.st_mode & 07777, 0640u);
        QVERIFY(!FileTree::exists(root + "/a.jpg"));
        QVERIFY(!FileTree::exists(root + "/c.jpg"));
        // The exact list also proves that no temporary file stays behind.
        QCOMPARE(FileTree::snapshot(other).keys(), (QList<QByteArray>{"a.jpg", "c.jpg", "c_1.jpg"}));
    }

    void aFullDestinationLeavesNoPartialFileAndTheSourceIntact()
    {
        TempFolder temp;
        const QByteArray root = QFile::encodeName(temp.path());
        FileTree::makeFolder(root + "/Pictures");
        // Room for 262144 bytes, a quarter of big.jpg. If big.jpg is tried first, small.jpg fits
        // only once the partial copy has given its space back.
        TmpfsMount mount(root + "/Pictures", 256 << 10);
        QVERIFY2(mount.isMounted(), qPrintable(mount.error()));
        const QByteArray big = randomContent(1 << 20);
        FileTree::write(root + "/big.jpg", big);
        FileTree::write(root + "/small.jpg", "fits");

        SortingProvider provider;
        // The run itself counts as completed even though one file fails, which shows only in the
        // status message.
        QVERIFY(SortingRuns::scanAndSort(provider, temp.path()));
        QCOMPARE(provider.statusMessage(), QStringLiteral("Sorted 1 files, 1 failed"));
        QCOMPARE(FileTree::read(root + "/big.jpg"), big);
        QCOMPARE(FileTree::snapshot(root + "/Pictures").keys(), QList<QByteArray>{"small.jpg"});
        QCOMPARE(FileTree::read(root + "/Pictures/small.jpg"), "fits");

        // A second run fails the same way and leaves nothing behind either.
        QVERIFY(SortingRuns::scanAndSort(provider, temp.path()));
        // small.jpg has already moved, so big.jpg is the only file left to try.
        QCOMPARE(provider.statusMessage(), QStringLiteral("Sorted 0 files, 1 failed"));
        QCOMPARE(FileTree::read(root + "/big.jpg"), big);
        QCOMPARE(FileTree::snapshot(root + "/Pictures").keys(), QList<QByteArray>{"small.jpg"});
    }
};

// Written out because QTEST_GUILESS_MAIN would create the application first. The outcome of
// entering is not checked here but in init().
int main(int argc, char **argv)
{
    // Before any thread starts: a threaded process cannot change its namespaces.
    MountNamespace::enter();
    QCoreApplication app(argc, argv);
    TestCrossDevice test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_cross_device.moc"
