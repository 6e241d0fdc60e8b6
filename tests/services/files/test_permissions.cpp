#include "providers/sorting_provider.h"
#include "support/file_privileges.h"
#include "support/file_tree.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"

#include <QtTest>
#include <sys/stat.h>

// Each test takes away root's way around file permissions before it makes its provider, so that
// the provider's worker thread meets the same checks as any user.
class TestPermissions : public QObject
{
    Q_OBJECT

    static void setMode(const QString &path, mode_t mode)
    {
        // A failed QCOMPARE returns from this helper alone: the test is marked as failed, but its
        // caller still goes on.
        QCOMPARE(chmod(QFile::encodeName(path), mode), 0);
    }

private slots:
    void aFolderThatCannotBeReadEndsTheScanWithItsReason_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not listable") << 0300 << "Cannot list '%1': Permission denied";
        QTest::newRow("no access at all") << 0000 << "Cannot list '%1': Permission denied";
        // 0600 lets the owner read the names but not search the folder, so no entry can be looked
        // at; this must end as an error and not as an empty preview.
        QTest::newRow("readable, not searchable") << 0600 << "Cannot list '%1': Permission denied";
    }

    void aFolderThatCannotBeReadEndsTheScanWithItsReason()
    {
        QFETCH(int, mode);
        QFETCH(QString, reason);
        TempFolder temp;
        temp.write("a.jpg");
        const QString folder = temp.makeFolder("locked");
        temp.write("locked/a.jpg", "content");
        WithoutFilePrivileges unprivileged;
        SortingProvider provider;
        setMode(folder, static_cast<mode_t>(mode));
        QVERIFY(SortingRuns::chooseFolder(provider, folder));
        setMode(folder, 0755);
        // The expected text is completed here because the temporary folder's path is known only at
        // run time.
        QCOMPARE(provider.statusMessage(), "Error scanning folder: " + reason.arg(folder));
        QVERIFY(provider.previewFiles().isEmpty());
        QCOMPARE(temp.read("locked/a.jpg"), "content");
    }

    void aCategoryFolderThatCannotBeWrittenFailsItsFilesOnly()
    {
        TempFolder temp;
        temp.write("a.jpg", "picture");
        temp.write("b.txt", "text");
        const QString pictures = temp.makeFolder("Pictures");
        WithoutFilePrivileges unprivileged;
        SortingProvider provider;
        // 0555 still lets Pictures be listed and entered but takes no new entry. Its parent stays
        // writable, so Documents can be made and b.txt moved: one sorted, one failed.
        setMode(pictures, 0555);
        QVERIFY(SortingRuns::scanAndSort(provider, temp.path()));
        setMode(pictures, 0755);
        QCOMPARE(provider.statusMessage(), QStringLiteral("Sorted 1 files, 1 failed"));
        QCOMPARE(temp.read("a.jpg"), "picture");
        QCOMPARE(temp.list("Pictures"), QStringList()); // not even a partial copy
        QCOMPARE(temp.read("Documents/b.txt"), "text");
    }

    // Each name probed in a folder that cannot be searched fails: the run stops at the first, as at
    // any failed probe, rather than fail every file of the category one by one.
    void aCategoryFolderThatCannotBeSearchedStopsTheRun()
    {
        TempFolder temp;
        temp.write("a.txt", "text");
        temp.write("b.jpg", "picture");
        temp.write("c.png", "picture");
        const QString pictures = temp.makeFolder("Pictures");
        WithoutFilePrivileges unprivileged;
        SortingProvider provider;
        setMode(pictures, 0600);
        QVERIFY(SortingRuns::scanAndSort(provider, temp.path()));
        setMode(pictures, 0755);
        QCOMPARE(
            provider.statusMessage(),
            QStringLiteral("Error sorting files: Cannot check '%1/b.jpg': Permission denied").arg(pictures));
        QVERIFY(!provider.sortCompleted());
        QCOMPARE(provider.previewFiles().size(), 3);
        QCOMPARE(provider.runSummary().failed, 0);
        // Whether the text came before the pictures in the plan: moved then, left otherwise.
        QCOMPARE(temp.exists("a.txt"), !temp.exists("Documents/a.txt"));
        QVERIFY(temp.exists("b.jpg") && temp.exists("c.png"));
        QCOMPARE(temp.list("Pictures"), QStringList());
    }

    void aCategoryFolderThatCannotBeCreatedStopsTheRun()
    {
        TempFolder temp;
        const QString folder = temp.makeFolder("folder");
        temp.write("folder/a.jpg", "picture");
        WithoutFilePrivileges unprivileged;
        SortingProvider provider;
        setMode(folder, 0555);
        QVERIFY(SortingRuns::scanAndSort(provider, folder));
        setMode(folder, 0755);
        QCOMPARE(provider.statusMessage(),
                 QStringLiteral("Error sorting files: Cannot create folder '%1/Pictures': Permission denied")
                     .arg(folder));
        QCOMPARE(temp.list("folder"), QStringList{"a.jpg"});
        // The run ended before a.jpg was tried, so the file is still on offer in the preview.
        QCOMPARE(provider.previewFiles().size(), 1);
        QVERIFY(!provider.sortCompleted());
    }

    // The folder lets nothing out, so the rename fails and the copy succeeds, but the source stays.
    // Keeping that copy would leave the file twice, and every timed run would add one more.
    void aSourceThatCannotBeDeletedAfterItsCopyIsLeftOnce()
    {
        TempFolder temp;
        const QString folder = temp.makeFolder("folder");
        temp.write("folder/a.jpg", "picture");
        // Made while the parent is still writable, and its own mode is never narrowed: a copy can
        // be written here even though the parent will not let a.jpg go.
        temp.makeFolder("folder/Pictures");
        WithoutFilePrivileges unprivileged;
        SortingProvider provider;
        setMode(folder, 0555);
        for (int run = 0; run < 3; ++run) {
            QVERIFY(SortingRuns::scanAndSort(provider, folder));
            QCOMPARE(provider.statusMessage(), QStringLiteral("Sorted 0 files, 1 failed"));
        }
        setMode(folder, 0755);
        QCOMPARE(temp.read("folder/a.jpg"), "picture");
        QCOMPARE(temp.list("folder/Pictures"), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestPermissions)
#include "test_permissions.moc"
