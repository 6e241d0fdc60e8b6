/*
 * Runs SortingProvider against temporary folders and checks the plan, status text, scan problem
 * and number of change signals that a scan leaves behind. Choosing a folder starts a scan that
 * ends later, so the tests spin the event loop with QTRY_VERIFY until isScanning() is false before
 * they read the results; scanFolder() and sortFiles() are tasks that QCoro::waitFor() runs to
 * their end. Failures come from a FaultFileSystem whose hooks return an errno value.
 */
#include "providers/sorting_provider.h"
#include "support/fault_file_system.h"
#include "support/temp_folder.h"

#include <QSignalSpy>
#include <QtTest>
#include <cerrno>
#include <qcoro/qcorotask.h>

namespace {

// "name -> category display name, size" for every planned entry, sorted, so that the platform's
// listing order does not matter.
QStringList describePlan(const SortingProvider &provider)
{
    QStringList lines;
    for (const auto &op : provider.previewFiles())
        lines << QStringLiteral("%1 -> %2, %3")
                     .arg(op.fileName(), op.category().displayName)
                     .arg(op.fileSize());
    lines.sort();
    return lines;
}

} // namespace

class TestFolderScan : public QObject
{
    Q_OBJECT

private slots:
    void plansEveryFileWithAnExtension()
    {
        TempFolder folder;
        folder.write("photo.JPG", "12345");
        // A dot starts an extension only after the first character: .DS_Store and .bashrc have
        // none and are left out, while .env.local has one. A trailing dot is enough, so "notes."
        // is planned under Others.
        folder.write(".DS_Store");
        folder.write(".bashrc");
        folder.write(".env.local", "x");
        folder.write("archive.tar.gz", "xx");
        folder.write("notes.", "abc");
        folder.write("README", "no extension");
        folder.write("Pictures/old.jpg"); // a folder made by an earlier run: never entered
        folder.makeFolder("album.d");
        folder.write("real.pdf", "0123456789");
        // A link is judged by its target: this one is planned with the 10 bytes of real.pdf, while
        // the links to a folder and to nothing are left out.
        folder.link("link.txt", folder.filePath("real.pdf"));
        folder.link("folderlink.jpg", folder.filePath("album.d"));
        folder.link("dangling.jpg", folder.filePath("missing.jpg"));

        SortingProvider provider;
        provider.setSelectedFolder(folder.path());
        // Watching begins after the folder is set, so the signals sent during that call are missed
        // and just the one for the finished scan is counted.
        QSignalSpy spy(&provider, &SortingProvider::changed);
        QTRY_VERIFY(!provider.isScanning());

        QCOMPARE(spy.count(), 1);
        QCOMPARE(provider.statusMessage(), QStringLiteral("6 files found"));
        QCOMPARE(describePlan(provider),
                 (QStringList{".env.local -> Others, 1", "archive.tar.gz -> Archives, 2",
                              "link.txt -> Documents, 10", "notes. -> Others, 3", "photo.JPG -> Images, 5",
                              "real.pdf -> Documents, 10"}));
        for (const auto &op : provider.previewFiles()) {
            QCOMPARE(op.sourcePath(), folder.path() + u'/' + op.fileName());
            // The path uses the folder name, not the display name seen in the plan above:
            // photo.JPG is listed under Images but goes to Pictures.
            QCOMPARE(op.destinationPath(),
                     folder.path() + u'/' + op.category().folderName + u'/' + op.fileName());
        }
    }

    void emptyResultsAndMissingFolders_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("status");
        // Counts the signals after the one for choosing the folder: an empty folder gives 3 in
        // all, a missing one 4.
        QTest::addColumn<int>("announcements");
        QTest::newRow("empty folder") << "empty"
                                      << "0 files found" << 2;
        QTest::newRow("only folders and bare names") << "bare"
                                                     << "0 files found" << 2;
        QTest::newRow("nothing there") << "missing"
                                       << "Folder does not exist" << 3;
        QTest::newRow("a regular file") << "file"
                                        << "Folder does not exist" << 3;
    }

    void emptyResultsAndMissingFolders()
    {
        QFETCH(QString, setup);
        QFETCH(QString, status);
        QFETCH(int, announcements);
        TempFolder folder;
        QString path = folder.path();
        if (setup == "bare") {
            folder.makeFolder("Pictures");
            folder.write("Makefile");
        } else if (setup == "missing") {
            path = folder.filePath("gone");
        } else if (setup == "file") {
            path = folder.write("plain.txt");
        }

        SortingProvider provider;
        QSignalSpy spy(&provider, &SortingProvider::changed);
        provider.setSelectedFolder(path);
        QTRY_VERIFY(!provider.isScanning());
        QCOMPARE(provider.statusMessage(), status);
        // A folder that is not there is an error the preview card shows; an empty one is not.
        QCOMPARE(provider.scanProblem(), status.endsWith("found") ? std::nullopt : std::optional(status));
        QVERIFY(provider.previewFiles().isEmpty());
        QCOMPARE(spy.count(), 1 + announcements); // "Folder selected" comes first
    }

    void trailingSlashGivesNoDoubledSeparator()
    {
        TempFolder folder;
        folder.write("a.png");
        SortingProvider provider;
        provider.setSelectedFolder(folder.path() + u'/');
        QTRY_VERIFY(!provider.isScanning());
        QCOMPARE(provider.previewFiles().size(), 1);
        QCOMPARE(provider.previewFiles().front().sourcePath(), folder.path() + "/a.png");
        QCOMPARE(provider.previewFiles().front().destinationPath(), folder.path() + "/Pictures/a.png");
    }

    void noFolderChosenChangesNothing()
    {
        SortingProvider provider;
        QSignalSpy spy(&provider, &SortingProvider::changed);
        // With no folder selected the task must still finish, or this wait would not return; it
        // ends without a signal or a new status.
        QCoro::waitFor(provider.scanFolder());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(provider.statusMessage(), QStringLiteral("Ready"));
        QVERIFY(!provider.isScanning());
    }

    void listingFailureIsReported()
    {
        TempFolder folder;
        folder.write("a.png");
        // The test keeps its own pointer to the file system, so it can change the hook after the
        // provider has been given it.
        auto fs = std::make_shared<FaultFileSystem>();
        fs->onList = [](const QString &) {
            return EACCES;
        };
        SortingProvider provider({fs});
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(!provider.isScanning());
        QCOMPARE(
            provider.statusMessage(),
            QStringLiteral("Error scanning folder: Cannot list '%1': Permission denied").arg(folder.path()));
        QCOMPARE(provider.scanProblem(), std::optional(provider.statusMessage()));
        QVERIFY(provider.previewFiles().isEmpty());
        // A later scan that lists the folder puts the error away.
        fs->onList = nullptr;
        QCoro::waitFor(provider.scanFolder());
        QVERIFY(!provider.scanProblem());
    }

    void lengthFailures_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("planned");
        QTest::addColumn<QString>("status");
        // Browsers create and remove temporary files all the time: such a file is not planned.
        QTest::newRow("removed since the listing") << ENOENT << 3 << "3 files found";
        // Of the four files only two are planned: the failing third query costs the file after it
        // too, while the entries gathered before it are kept.
        QTest::newRow("unreadable") << EIO << 2
                                    << "Error scanning folder: Cannot read the length of '%1/%2': "
                                       "Input/output error";
    }

    void lengthFailures()
    {
        QFETCH(int, error);
        QFETCH(int, planned);
        QFETCH(QString, status);
        TempFolder folder;
        for (const char *name : {"a.png", "b.pdf", "c.mp3", "d.zip"})
            folder.write(name);
        auto fs = std::make_shared<FaultFileSystem>();
        int queries = 0;
        QByteArray failed;
        // The order of the listing is not fixed, so the hook notes which file the third query hit,
        // for the checks below. It captures these locals by reference, which holds because the
        // provider, declared later, is destroyed first.
        fs->onStatus = [&](const QByteArray &name) {
            if (++queries != 3)
                return 0;
            failed = name;
            return error;
        };
        SortingProvider provider({fs});
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(!provider.isScanning());
        QCOMPARE(provider.previewFiles().size(), planned);
        // The row holds a template, since the temporary folder and the failing name are known only
        // now; a status without markers is compared as it is.
        QCOMPARE(provider.statusMessage(),
                 status.contains("%1") ? status.arg(folder.path(), failed) : status);
        for (const auto &entry : provider.previewFiles())
            QVERIFY(entry.fileName() != QString::fromUtf8(failed));
    }

    void rescanAfterASortPlansOnlyLooseFiles()
    {
        TempFolder folder;
        folder.write("a.png");
        folder.write("b.txt");
        SortingProvider provider;
        // A dry run would leave the files where they are, and the scan further down would plan
        // them again.
        provider.toggleDryRun(false);
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(!provider.isScanning());
        QCoro::waitFor(provider.sortFiles());
        folder.write("c.mp4");
        QCoro::waitFor(provider.scanFolder());
        QCOMPARE(describePlan(provider), QStringList{"c.mp4 -> Videos, 5"});
        // The results of the run survive a scan that did not come from choosing a folder.
        QVERIFY(provider.sortCompleted());
        // a.png and b.txt fell into two categories, Images and Documents; c.mp4 was written after
        // the run and is not counted.
        QCOMPARE(provider.categoryStats().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestFolderScan)
#include "test_folder_scan.moc"
