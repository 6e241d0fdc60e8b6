/*
 * Builds real temporary folders, lets a provider scan them into a plan, runs the sort and then
 * checks both what the provider reports and what is on disk. The order matters: dry run goes off
 * and the scan ends before the sort, because the sort works from the scanned plan. Trouble comes
 * in two kinds: one that concerns a single file is counted as failed and the run still completes,
 * while one that concerns a category folder or its file system stops the run with an error text.
 * File system errors that are hard to cause for real are injected through hooks that return an
 * errno value, or 0 to let the call go through.
 */
#include "providers/sorting_provider.h"
#include "support/fault_file_system.h"
#include "support/temp_folder.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>
#include <cerrno>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>

namespace {

// A provider over `folder`, scanned, with dry run off.
std::unique_ptr<SortingProvider> planned(const QString &folder, std::shared_ptr<FileSystem> fs = {})
{
    auto provider = std::make_unique<SortingProvider>(SortingProvider::Services{std::move(fs)});
    // Dry run is on in a new provider, so without this call the sort would only report.
    provider->toggleDryRun(false);
    provider->setSelectedFolder(folder);
    // Choosing the folder already starts a scan, but the tests need a finished one: previewFiles()
    // is read right after this returns.
    QCoro::waitFor(provider->scanFolder());
    return provider;
}

// The status texts announced while a sort run goes from start to end.
QStringList statusesOfSortRun(SortingProvider &provider)
{
    // The lambda below holds a reference to this local list while the provider lives on in the
    // caller, so the connection has to be cut before the function returns.
    QStringList seen;
    auto connection =
        QObject::connect(&provider, &SortingProvider::changed, [&] { seen << provider.statusMessage(); });
    QCoro::waitFor(provider.sortFiles());
    QObject::disconnect(connection);
    return seen;
}

} // namespace

class TestSortRun : public QObject
{
    Q_OBJECT

private slots:
    void dryRunOnlyReports()
    {
        TempFolder folder;
        folder.write("a.jpg");
        folder.write("b.pdf");
        folder.write("c.zip");
        SortingProvider provider;
        provider.setSelectedFolder(folder.path());
        // This provider is not made by planned(), since dry run must stay on; the scan that
        // choosing the folder began is awaited here instead.
        QTRY_VERIFY(!provider.isScanning());

        QElapsedTimer clock;
        clock.start();
        const QStringList seen = statusesOfSortRun(provider);
        // Even a run that moves nothing must last a noticeable time, at least 450 ms here, so the
        // "Sorting files..." status does not pass at once.
        QVERIFY(clock.elapsed() >= 450);
        QCOMPARE(seen, (QStringList{"Sorting files...", "Dry run completed - Preview 3 files to be sorted"}));
        QCOMPARE(folder.list(), (QStringList{"a.jpg", "b.pdf", "c.zip"}));
        // A dry run keeps its plan and does not count as completed, so the same files can still be
        // sorted for real afterwards.
        QCOMPARE(provider.previewFiles().size(), 3);
        QVERIFY(!provider.sortCompleted());
        QVERIFY(!provider.isSorting());
    }

    void nothingToDoChangesNothing()
    {
        TempFolder folder;
        SortingProvider idle;
        QSignalSpy idleSpy(&idle, &SortingProvider::changed);
        // With no folder chosen there is no plan, and the call must return without a single
        // announcement.
        QCoro::waitFor(idle.sortFiles());
        QCOMPARE(idleSpy.count(), 0);

        auto provider = planned(folder.path());
        // The spy is attached after planning, so the signals of the scan are not counted.
        QSignalSpy spy(provider.get(), &SortingProvider::changed);
        QCoro::waitFor(provider->sortFiles());
        QCOMPARE(spy.count(), 0);
        // The text is still the one the scan left, which shows that the sort did not touch the
        // status.
        QCOMPARE(provider->statusMessage(), QStringLiteral("0 files found"));
    }

    void movesEveryFileAndCountsByCategory()
    {
        TempFolder folder;
        for (const char *name : {"a.jpg", "b.pdf", "c.txt", "d.MP3", "e.unknown"})
            folder.write(name);
        auto provider = planned(folder.path());
        // Categories in the order in which the plan first names them. It has to be collected
        // before the run, because a completed run empties the preview.
        QStringList expectedOrder;
        for (const auto &op : provider->previewFiles()) {
            if (!expectedOrder.contains(op.category().displayName))
                expectedOrder << op.category().displayName;
        }

        const QStringList seen = statusesOfSortRun(*provider);
        // Seven texts for five files: one at the start, one after each move and one at the end.
        QCOMPARE(seen, (QStringList{"Sorting files...", "Sorting... 1/5 files", "Sorting... 2/5 files",
                                    "Sorting... 3/5 files", "Sorting... 4/5 files", "Sorting... 5/5 files",
                                    "Successfully sorted 5 files!"}));
        QCOMPARE(folder.list(), (QStringList{"Documents", "Music", "Others", "Pictures"}));
        QCOMPARE(folder.read("Documents/b.pdf"), QByteArray("b.pdf"));
        // The upper-case extension is matched like a lower-case one, and the name keeps its case.
        QCOMPARE(folder.read("Music/d.MP3"), QByteArray("d.MP3"));
        QCOMPARE(folder.read("Others/e.unknown"), QByteArray("e.unknown"));

        QStringList order;
        for (const auto &[name, count] : provider->categoryStats())
            order << name;
        // The statistics follow the order of the plan, not the alphabet.
        QCOMPARE(order, expectedOrder);
        const auto documents =
            std::find_if(provider->categoryStats().begin(), provider->categoryStats().end(),
                         [](const auto &entry) { return entry.first == "Documents"; });
        // Both b.pdf and c.txt belong to Documents.
        QCOMPARE(documents->second, 2);
        QVERIFY(provider->sortCompleted());
        QVERIFY(provider->previewFiles().isEmpty());
        QVERIFY(!provider->isSorting());
    }

    // A taken name gets a number before its last suffix, counting up until a free one is found.
    // For photo.jpg, both photo.jpg and photo_1.jpg are taken, so it becomes photo_2.jpg.
    void neverReplacesAnExistingFile()
    {
        TempFolder folder;
        folder.write("photo.jpg", "new photo");
        folder.write("Pictures/photo.jpg", "old photo");
        folder.write("Pictures/photo_1.jpg", "older photo");
        folder.write("x.jpg", "new x");
        folder.write("Pictures/x.jpg", "old x");
        folder.write("archive.tar.gz", "new archive");
        folder.write("Archives/archive.tar.gz", "old archive");
        folder.link("Documents/taken.pdf", folder.filePath("nowhere")); // a dangling link is taken too
        folder.write("taken.pdf", "new pdf");
        auto provider = planned(folder.path());
        QCoro::waitFor(provider->sortFiles());

        // Only the four files directly in the folder count: photo.jpg, x.jpg, archive.tar.gz and
        // taken.pdf. Those already in category folders are not part of the plan.
        QCOMPARE(provider->statusMessage(), QStringLiteral("Successfully sorted 4 files!"));
        QCOMPARE(folder.read("Pictures/photo.jpg"), QByteArray("old photo"));
        QCOMPARE(folder.read("Pictures/photo_1.jpg"), QByteArray("older photo"));
        QCOMPARE(folder.read("Pictures/photo_2.jpg"), QByteArray("new photo"));
        QCOMPARE(folder.read("Pictures/x.jpg"), QByteArray("old x"));
        QCOMPARE(folder.read("Pictures/x_1.jpg"), QByteArray("new x"));
        QCOMPARE(folder.read("Archives/archive.tar.gz"), QByteArray("old archive"));
        // Only the last suffix is split off, so the number lands between ".tar" and ".gz".
        QCOMPARE(folder.read("Archives/archive.tar_1.gz"), QByteArray("new archive"));
        // A check that follows links would find nothing at this name and call it free. The link
        // itself must survive, and the new file goes beside it under a number.
        QVERIFY(QFileInfo(folder.filePath("Documents/taken.pdf")).isSymLink());
        QCOMPARE(folder.read("Documents/taken_1.pdf"), QByteArray("new pdf"));
    }

    // A folder at the target name is not numbered around as a file would be: the file fails and
    // stays where it was. The run still completes and clears its plan, and a category in which
    // nothing was moved gets no entry in the statistics.
    void aFolderAtTheChosenNameFailsTheFile()
    {
        TempFolder folder;
        folder.write("photo.jpg");
        folder.makeFolder("Pictures/photo.jpg");
        auto provider = planned(folder.path());
        QCoro::waitFor(provider->sortFiles());
        QCOMPARE(provider->statusMessage(), QStringLiteral("Sorted 0 files, 1 failed"));
        QVERIFY(folder.exists("photo.jpg"));
        QVERIFY(provider->categoryStats().isEmpty());
        QVERIFY(provider->sortCompleted());
        QVERIFY(provider->previewFiles().isEmpty());
    }

    void aVanishedSourceCountsAsFailedWithoutProgress()
    {
        TempFolder folder;
        for (const char *name : {"a.pdf", "b.pdf", "c.pdf", "gone.mp4"})
            folder.write(name);
        auto provider = planned(folder.path());
        // Removed after the scan, so the plan still lists a file that is no longer there.
        QFile::remove(folder.filePath("gone.mp4"));
        // The place of gone.mp4 in the plan, counted from 1 as the progress texts count. The test
        // looks it up because it assumes no order of the plan.
        qsizetype gonePosition = 0;
        for (qsizetype i = 0; i < provider->previewFiles().size(); ++i) {
            if (provider->previewFiles().at(i).fileName() == "gone.mp4")
                gonePosition = i + 1;
        }

        const QStringList seen = statusesOfSortRun(*provider);
        // One text at the start, one for each of the three files moved and one at the end.
        QCOMPARE(seen.size(), 1 + 3 + 1);
        // Progress shows the place in the plan, not the number of moves. If gone.mp4 is second,
        // "Sorting... 2/4 files" must be missing.
        QVERIFY(!seen.contains(QStringLiteral("Sorting... %1/4 files").arg(gonePosition)));
        QCOMPARE(seen.last(), QStringLiteral("Sorted 3 files, 1 failed"));
        QVERIFY(!folder.exists("Videos")); // no folder made for a file that is not there
    }

    // Failures do not add up to a stop: with no file moved at all the run still completes and
    // clears the plan, unlike a run that had nothing planned.
    void everySourceGoneStillCompletes()
    {
        TempFolder folder;
        folder.write("a.pdf");
        folder.write("b.png");
        auto provider = planned(folder.path());
        QFile::remove(folder.filePath("a.pdf"));
        QFile::remove(folder.filePath("b.png"));
        QCoro::waitFor(provider->sortFiles());
        QCOMPARE(provider->statusMessage(), QStringLiteral("Sorted 0 files, 2 failed"));
        QVERIFY(provider->categoryStats().isEmpty());
        QVERIFY(provider->sortCompleted());
        QVERIFY(provider->previewFiles().isEmpty());
    }

    // Pictures leads to a card that is out: the run stops, saying the folder cannot be opened.
    void aCategoryLinkLeadingNowhereStopsTheRun()
    {
        TempFolder folder;
        // The target card/photos is never made, so the link exists but opening it fails with
        // ENOENT.
        QVERIFY(QFile::link(folder.filePath("card/photos"), folder.filePath("Pictures")));
        folder.write("a.jpg");
        auto provider = planned(folder.path());
        QCoro::waitFor(provider->sortFiles());
        QCOMPARE(provider->statusMessage(),
                 QStringLiteral("Error sorting files: Cannot open '%1/Pictures': No such file or directory")
                     .arg(folder.path()));
        QVERIFY(folder.exists("a.jpg"));
    }

    void aFileWithACategoryFolderNameStopsTheRun()
    {
        TempFolder folder;
        folder.write("Music", "not a folder");
        folder.write("song.mp3");
        folder.write("doc.pdf");
        auto provider = planned(folder.path());
        // Read before the run, as the checks at the end depend on which of the two files comes
        // first in the plan.
        const bool docFirst = provider->previewFiles().front().fileName() == "doc.pdf";
        QCoro::waitFor(provider->sortFiles());

        QCOMPARE(provider->statusMessage(),
                 QStringLiteral("Error sorting files: Cannot create folder '%1/Music': File exists")
                     .arg(folder.path()));
        QVERIFY(!provider->sortCompleted());
        // A stopped run keeps its preview whole: both files are still listed, even if doc.pdf was
        // moved before the stop.
        QCOMPARE(provider->previewFiles().size(), 2);
        QCOMPARE(folder.read("Music"), QByteArray("not a folder"));
        QVERIFY(folder.exists("song.mp3"));
        // Files before the stop stay moved; none after it is touched.
        QCOMPARE(folder.exists("Documents/doc.pdf"), docFirst);
        QCOMPARE(folder.exists("doc.pdf"), !docFirst);
    }

    // Pictures is there already and is used as it is, while Code has to be made for b.rs. The text
    // file inside Pictures is not sorted on into Documents, because only files directly in the
    // chosen folder are planned.
    void missingParentsAreCreatedAndExistingFoldersKept()
    {
        TempFolder folder;
        folder.write("a.png");
        folder.write("Pictures/keep.txt", "kept");
        folder.write("b.rs");
        auto provider = planned(folder.path());
        QCoro::waitFor(provider->sortFiles());
        QCOMPARE(folder.list("Pictures"), (QStringList{"a.png", "keep.txt"}));
        QCOMPARE(folder.read("Pictures/keep.txt"), QByteArray("kept"));
        QVERIFY(folder.exists("Code/b.rs"));
    }

    void copyFallbackKeepsContentTimeAndMode()
    {
        TempFolder folder;
        const QString source = folder.write("clip.mov", QByteArray(300000, 'v'));
        ::chmod(QFile::encodeName(source).constData(), 0640);
        // The time is set after the content is written, since writing would set it to now. A time
        // far in the past cannot be mistaken for that of a fresh copy.
        const QDateTime taken = QDateTime::fromSecsSinceEpoch(1500000000);
        QFile file(source);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(taken, QFileDevice::FileModificationTime));
        file.close();

        auto fs = std::make_shared<FaultFileSystem>();
        // EXDEV is what rename gives across file systems, and it sends the move to the copy
        // fallback. Only renames that start from clip.mov fail, so one from any other name still
        // goes through.
        fs->onRename = [](const QByteArray &from, const QByteArray &) {
            return from == "clip.mov" ? EXDEV : 0;
        };
        auto provider = planned(folder.path(), fs);
        QCoro::waitFor(provider->sortFiles());

        QCOMPARE(provider->statusMessage(), QStringLiteral("Successfully sorted 1 files!"));
        QVERIFY(!folder.exists("clip.mov"));
        const QFileInfo copy(folder.filePath("Videos/clip.mov"));
        QCOMPARE(copy.size(), 300000);
        QCOMPARE(copy.lastModified(), taken);
        // Qt keeps permissions as hexadecimal digits for owner, user, group and others, and the
        // mask keeps the read, write and execute bits of all four. Mode 0640 becomes 0x6640: the
        // user digit repeats the owner digit because the test's own user owns the file.
        QCOMPARE(int(copy.permissions() & 0x7777),
                 int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                     QFile::ReadGroup));
        QCOMPARE(folder.list("Videos"), QStringList{"clip.mov"}); // no temporary left behind
    }

    // Qt Test runs the test of the same name once per row. The videos column holds what may be in
    // Videos after the failure.
    void failedFallbackLosesNothing_data()
    {
        QTest::addColumn<bool>("copyFails");
        QTest::addColumn<QStringList>("videos");
        QTest::newRow("copy fails") << true << QStringList{};
        // The copy is complete by then and stays; the source is never left without a copy.
        QTest::newRow("delete fails") << false << QStringList{"clip.mov"};
    }

    void failedFallbackLosesNothing()
    {
        QFETCH(bool, copyFails);
        QFETCH(QStringList, videos);
        TempFolder folder;
        folder.write("clip.mov", "movie");
        auto fs = std::make_shared<FaultFileSystem>();
        fs->onRename = [](const QByteArray &from, const QByteArray &) {
            return from == "clip.mov" ? EXDEV : 0;
        };
        // Both faults strike after the rename has failed with EXDEV: the first while copying, the
        // second when the source is to be deleted.
        if (copyFails)
            fs->onCopy = [](const QByteArray &, const QByteArray &) {
                return ENOSPC;
            };
        else
            fs->onRemove = [](const QByteArray &) {
                return EACCES;
            };
        auto provider = planned(folder.path(), fs);
        QCoro::waitFor(provider->sortFiles());

        // Neither error stops the run; each is counted against the one file.
        QCOMPARE(provider->statusMessage(), QStringLiteral("Sorted 0 files, 1 failed"));
        QCOMPARE(folder.read("clip.mov"), QByteArray("movie"));
        QCOMPARE(folder.list("Videos"), videos);
    }

    // The share a category folder leads to goes away in the middle of a copy: the run stops there
    // rather than fail every file after it the same way.
    void aFileSystemGoneStopsTheRun()
    {
        TempFolder folder;
        folder.write("a.mov", "movie a");
        folder.write("b.mov", "movie b");
        auto fs = std::make_shared<FaultFileSystem>();
        // Matched by destination, so both files take the copy fallback, whichever comes first.
        fs->onRename = [](const QByteArray &, const QByteArray &to) {
            return to.startsWith("Videos/") ? EXDEV : 0;
        };
        QList<QByteArray> copied;
        // Notes each file whose copy is begun, then fails it with ENOTCONN, the error of a mount
        // whose other end is gone.
        fs->onWriteCopy = [&](const QByteArray &name) {
            copied.append(name);
            return ENOTCONN;
        };
        auto provider = planned(folder.path(), fs);
        QCoro::waitFor(provider->sortFiles());

        // The message names the file that was being copied. The test takes that name from the
        // hook, and value(0) gives an empty name rather than failing an assertion if no copy was
        // begun.
        QCOMPARE(
            provider->statusMessage(),
            QStringLiteral("Error sorting files: Cannot move '%1/%2': Transport endpoint is not connected")
                .arg(folder.path(), QString::fromUtf8(copied.value(0))));
        // A second entry would mean that the run went on to the next file after the file system
        // was lost.
        QCOMPARE(copied.size(), 1);
        QCOMPARE(folder.read("a.mov"), QByteArray("movie a"));
        QCOMPARE(folder.read("b.mov"), QByteArray("movie b"));
    }

    void aNameTakenJustBeforeTheMoveIsNeverReplaced()
    {
        TempFolder folder;
        folder.write("photo.jpg", "mine");
        folder.makeFolder("Pictures");
        auto fs = std::make_shared<FaultFileSystem>();
        // The hook runs just before the real rename, which is the moment when a check made earlier
        // is out of date. It puts a file at the target and returns 0, so the rename itself has to
        // refuse to replace it. The retry as photo_1.jpg does not match the name and passes
        // untouched.
        fs->onRename = [&](const QByteArray &, const QByteArray &to) {
            if (to == "Pictures/photo.jpg" && !folder.exists("Pictures/photo.jpg"))
                folder.write("Pictures/photo.jpg", "someone else's");
            return 0;
        };
        auto provider = planned(folder.path(), fs);
        QCoro::waitFor(provider->sortFiles());
        QCOMPARE(folder.read("Pictures/photo.jpg"), QByteArray("someone else's"));
        QCOMPARE(folder.read("Pictures/photo_1.jpg"), QByteArray("mine"));
        QCOMPARE(provider->statusMessage(), QStringLiteral("Successfully sorted 1 files!"));
    }

    void aFailingProbeStopsTheRun()
    {
        TempFolder folder;
        folder.write("a.png");
        auto fs = std::make_shared<FaultFileSystem>();
        // Every rename claims that the name is taken, which makes the run look at what is there.
        fs->onRename = [](const QByteArray &, const QByteArray &) {
            return EEXIST;
        };
        // The slash in the prefix limits the fault to names inside Pictures; the folder itself can
        // still be checked. With EIO the run cannot tell whether the name is free, so it stops
        // instead of trying numbers.
        fs->onStatus = [](const QByteArray &name) {
            return name.startsWith("Pictures/") ? EIO : 0;
        };
        auto provider = planned(folder.path(), fs);
        QCoro::waitFor(provider->sortFiles());
        QCOMPARE(provider->statusMessage(),
                 QStringLiteral("Error sorting files: Cannot check '%1/Pictures/a.png': Input/output error")
                     .arg(folder.path()));
        QVERIFY(folder.exists("a.png"));
        // The stop leaves the plan in place and the run not completed.
        QCOMPARE(provider->previewFiles().size(), 1);
        QVERIFY(!provider->sortCompleted());
    }

    void movesAcrossFileSystemsByCopying()
    {
        // A category folder that is a link onto another file system makes every rename fail with
        // EXDEV, so the copy fallback runs for real.
        struct stat shm, here;
        TempFolder folder;
        QTemporaryDir elsewhere(QStringLiteral("/dev/shm/tidora-test-XXXXXX"));
        // Differing device numbers prove that a rename between the two places must fail with
        // EXDEV. On one and the same device the test would pass without ever copying, so it is
        // skipped.
        if (!elsewhere.isValid() || ::stat("/dev/shm", &shm) != 0 ||
            ::stat(QFile::encodeName(folder.path()).constData(), &here) != 0 || shm.st_dev == here.st_dev) {
            QSKIP("no second file system at /dev/shm on this machine");
        }
        folder.link("Pictures", elsewhere.path());
        folder.write("a.png", QByteArray(100000, 'p'));
        folder.write("b.jpg", "b");
        auto provider = planned(folder.path());
        QCoro::waitFor(provider->sortFiles());
        QCOMPARE(provider->statusMessage(), QStringLiteral("Successfully sorted 2 files!"));
        QCOMPARE(folder.read("Pictures/a.png"), QByteArray(100000, 'p'));
        QCOMPARE(folder.read("Pictures/b.jpg"), QByteArray("b"));
        QVERIFY(!folder.exists("a.png"));
        // Hidden files are listed too, so a temporary file left by the copying would show up here.
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"a.png", "b.jpg"}));
    }

    // Enough files that the run takes more than one batch; no file may be lost, repeated or
    // announced twice where one batch ends and the next begins.
    void manyFilesCrossBatchBoundaries()
    {
        TempFolder folder;
        for (int i = 0; i < 600; ++i)
            folder.write(QStringLiteral("f%1.txt").arg(i));
        auto provider = planned(folder.path());
        QSignalSpy spy(provider.get(), &SortingProvider::changed);
        QCoro::waitFor(provider->sortFiles());
        // One signal per file, plus one at the start and one at the end.
        QCOMPARE(spy.count(), 600 + 2);
        QCOMPARE(provider->statusMessage(), QStringLiteral("Successfully sorted 600 files!"));
        QCOMPARE(folder.list("Documents").size(), 600);
        // The counts of all batches are added up in a single entry.
        QCOMPARE(provider->categoryStats(), (CategoryStats{{"Documents", 600}}));
    }
};

// The provider needs an event loop for its tasks and signals but no display, so a core application
// is enough.
QTEST_GUILESS_MAIN(TestSortRun)
#include "test_sort_run.moc"
