/*
 * Each test lets a folder change under a scan or a sorting run and then checks the status line,
 * the files on disk and the provider's state. A test fills temporary folders, sets hooks on the
 * shared fault file system, and drives the provider through choosing a folder and sorting it. A
 * hook's return value decides how the call goes on: 0 lets it proceed, an errno value makes it
 * fail. Hooks capture locals of the test by reference, so they must not be called once the test
 * function has returned.
 */
#include "providers/sorting_provider.h"
#include "support/fault_file_system.h"
#include "support/file_tree.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"

#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <thread>

// What other programs and the user do to a folder while it is scanned or sorted. The hooks of the
// fault file system run on the worker thread at the exact moment of the call they precede.
class TestRaces : public QObject
{
    Q_OBJECT

    std::shared_ptr<FaultFileSystem> m_fs;
    std::unique_ptr<SortingProvider> m_provider;

    // Valid only between init() and cleanup(), which create and drop the provider.
    SortingProvider &provider() { return *m_provider; }

private slots:
    // Qt Test calls this before every test function and every data row, so no hook or plan carries
    // over from one to the next.
    void init()
    {
        m_fs = std::make_shared<FaultFileSystem>();
        m_provider = std::make_unique<SortingProvider>(SortingProvider::Services{m_fs});
    }

    // The provider was given a share of the file system, so it goes first and the file system
    // outlives it.
    void cleanup()
    {
        m_provider.reset();
        m_fs.reset();
    }

    void aFileThatTakesTheNameAfterTheProbeIsNeverReplaced_data()
    {
        QTest::addColumn<bool>("acrossVolumes");
        QTest::newRow("rename") << false;
        QTest::newRow("copy") << true;
    }

    // The name is free when the provider looks, and the hook fills it just before the move. The
    // move must then refuse to replace "theirs" and take the next name: a.jpg ends up as
    // Pictures/a_1.jpg and still counts as sorted.
    void aFileThatTakesTheNameAfterTheProbeIsNeverReplaced()
    {
        QFETCH(bool, acrossVolumes);
        TempFolder temp;
        temp.write("a.jpg", "mine");
        const QByteArray root = QFile::encodeName(temp.path());
        bool intruded = false;
        // Destination names arrive relative to the chosen folder, hence the root in front. The
        // flag makes the intruder write only once.
        const auto intrude = [&](const QByteArray &to) {
            if (!intruded && to == "Pictures/a.jpg") {
                intruded = true;
                FileTree::write(root + '/' + to, "theirs");
            }
        };
        m_fs->onRename = [&](const QByteArray &, const QByteArray &to) {
            if (!acrossVolumes)
                intrude(to);
            // EXDEV is what rename reports between two volumes. It sends the provider to the copy,
            // where the other hook intrudes instead.
            return acrossVolumes ? EXDEV : 0;
        };
        m_fs->onCopy = [&](const QByteArray &, const QByteArray &to) {
            intrude(to);
            return 0;
        };
        QVERIFY(SortingRuns::scanAndSort(provider(), temp.path()));
        QVERIFY(intruded);
        QCOMPARE(provider().statusMessage(), QStringLiteral("Successfully sorted 1 files!"));
        QCOMPARE(temp.read("Pictures/a.jpg"), "theirs");
        QCOMPARE(temp.read("Pictures/a_1.jpg"), "mine");
        QCOMPARE(temp.list(), QStringList{"Pictures"});
        QCOMPARE(temp.list("Pictures"), (QStringList{"a.jpg", "a_1.jpg"}));
    }

    void aSourceThatChangesDuringTheRunCountsAsFailed_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("byFolder");
        QTest::newRow("removed before its turn") << "planned" << false;
        QTest::newRow("made a folder before its turn") << "planned" << true;
        QTest::newRow("removed between check and move") << "move" << false;
    }

    // Of two planned files only b.jpg changes, so each row ends with one sorted and one failed.
    // The rows differ in the moment of the change: after the scan but before the run, or just
    // before b.jpg is renamed.
    void aSourceThatChangesDuringTheRunCountsAsFailed()
    {
        QFETCH(QString, when);
        QFETCH(bool, byFolder);
        TempFolder temp;
        temp.write("a.jpg", "a");
        temp.write("b.jpg", "b");
        QVERIFY(SortingRuns::chooseFolder(provider(), temp.path()));
        const QByteArray root = QFile::encodeName(temp.path());
        // Acts on b.jpg alone and at most once. A second call finds the file gone, or finds the
        // folder holding x that replaced it, and returns before the removal could fail.
        const auto change = [&](const QByteArray &name) {
            if (name != "b.jpg" || !FileTree::exists(root + "/b.jpg") || FileTree::exists(root + "/b.jpg/x"))
                return;
            QCOMPARE(std::remove(root + "/b.jpg"), 0);
            if (byFolder) {
                FileTree::makeFolder(root + "/b.jpg");
                FileTree::write(root + "/b.jpg/x", "inside");
            }
        };
        if (when == "planned")
            change("b.jpg");
        else
            m_fs->onRename = [&](const QByteArray &from, const QByteArray &) {
                // The comma runs the change and then returns 0, so the real rename goes ahead and
                // meets the missing source itself.
                return change(from), 0;
            };
        SortingRuns::sortForReal(provider());
        QCOMPARE(provider().statusMessage(), QStringLiteral("Sorted 1 files, 1 failed"));
        QCOMPARE(temp.read("Pictures/a.jpg"), "a");
        QCOMPARE(temp.list("Pictures"), QStringList{"a.jpg"});
        // The folder that took the file's name stays where it is, with its content.
        if (byFolder)
            QCOMPARE(temp.read("b.jpg/x"), "inside");
    }

    void theFolderRenamedOrRemovedDuringAScan_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::newRow("renamed") << false;
        QTest::newRow("removed") << true;
    }

    void theFolderRenamedOrRemovedDuringAScan()
    {
        QFETCH(bool, removed);
        TempFolder temp;
        const QString folder = temp.makeFolder("folder");
        temp.write("folder/a.jpg", "a");
        temp.write("folder/b.txt", "b");
        m_fs->onList = [&](const QString &) {
            if (removed)
                FileTree::removeAll(QFile::encodeName(folder));
            else
                QDir().rename(folder, temp.filePath("renamed"));
            return 0;
        };
        QVERIFY(SortingRuns::chooseFolder(provider(), folder));
        // The scan is over here. Left in place, the hook would rename or remove the folder again
        // at a later listing.
        m_fs->onList = nullptr;
        // A folder removed under the scan gives an empty plan, reported as zero files found.
        if (removed) {
            QVERIFY(provider().previewFiles().isEmpty());
            QCOMPARE(provider().statusMessage(), QStringLiteral("0 files found"));
            return;
        }
        // The listing went on through the open folder; the run then finds the folder gone from
        // its path and moves nothing anywhere else.
        QCOMPARE(provider().statusMessage(), QStringLiteral("2 files found"));
        SortingRuns::sortForReal(provider());
        QCOMPARE(provider().statusMessage(), QStringLiteral("Sorted 0 files, 2 failed"));
        QCOMPARE(temp.list("renamed"), (QStringList{"a.jpg", "b.txt"}));
    }

    // Unlike a rename during the scan, one that comes after the run has opened the folder does no
    // harm to the plan: sources and category folders are reached through the open folder and
    // follow it to its new path.
    void theFolderRenamedDuringARunIsSortedWhereItNowIs()
    {
        TempFolder temp;
        const QString folder = temp.makeFolder("folder");
        temp.write("folder/a.jpg", "a");
        temp.write("folder/b.txt", "b");
        QVERIFY(SortingRuns::chooseFolder(provider(), folder));
        bool renamed = false;
        // At the run's first look at a file: its folder is open by then.
        m_fs->onStatus = [&](const QByteArray &name) {
            // The dot tells a.jpg and b.txt from category folders such as Pictures. If the rename
            // fails, the flag stays false and the next file tries again.
            if (!renamed && name.contains('.'))
                renamed = QDir().rename(folder, temp.filePath("renamed"));
            return 0;
        };
        SortingRuns::sortForReal(provider());
        QVERIFY(renamed);
        QCOMPARE(provider().statusMessage(), QStringLiteral("Successfully sorted 2 files!"));
        QCOMPARE(temp.read("renamed/Pictures/a.jpg"), "a");
        QCOMPARE(temp.read("renamed/Documents/b.txt"), "b");
    }

    // The first of five files moves. The hook removes the whole tree before the second rename, so
    // that file and the three after it fail: 1 sorted, 4 failed.
    void theFolderRemovedDuringARunFailsItsRemainingFiles()
    {
        TempFolder temp;
        const QString folder = temp.makeFolder("folder");
        for (int i = 0; i < 5; ++i)
            temp.write(QStringLiteral("folder/%1.jpg").arg(i));
        QVERIFY(SortingRuns::chooseFolder(provider(), folder));
        int renames = 0;
        m_fs->onRename = [&](const QByteArray &, const QByteArray &) {
            if (++renames == 2)
                FileTree::removeAll(QFile::encodeName(folder));
            return 0;
        };
        SortingRuns::sortForReal(provider());
        QCOMPARE(provider().statusMessage(), QStringLiteral("Sorted 1 files, 4 failed"));
        // The run must not create the folder anew to hold its category folders.
        QVERIFY(!QFileInfo::exists(folder));
    }

    // The first folder's scan is still listing when the second folder is chosen.
    void aFolderChosenDuringAScanOwnsThePlan()
    {
        TempFolder first;
        first.write("old.jpg");
        TempFolder second;
        // Two files here against one in the first folder, so the count in the status line tells
        // which scan it came from.
        second.write("new.txt");
        second.write("new.pdf");
        bool slowed = false;
        m_fs->onList = [&](const QString &) {
            if (!slowed) {
                slowed = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            return 0;
        };
        QStringList seen;
        connect(m_provider.get(), &SortingProvider::changed, this,
                [&] { seen << provider().statusMessage() + (provider().isScanning() ? " (scanning)" : ""); });
        provider().setSelectedFolder(first.path());
        QVERIFY(SortingRuns::chooseFolder(provider(), second.path()));
        QVERIFY(slowed);
        QCOMPARE(provider().previewFiles().size(), 2);
        for (const auto &entry : provider().previewFiles())
            QCOMPARE(entry.folder(), second.path());
        // Keeps the event loop running a little longer, so that a late announcement would still be
        // recorded in seen.
        QTest::qWait(50);
        QCOMPARE(seen.last(), QStringLiteral("2 files found"));
        QVERIFY(!seen.contains("1 files found"));
    }

    // A real run of the first folder is under way when the second folder is chosen: the run goes on
    // with its own plan, and from then on the status line is the second folder's.
    void aFolderChosenDuringARunKeepsItsPlan()
    {
        TempFolder first;
        // With 300 microseconds before each rename, 600 files keep the run busy for at least 180
        // milliseconds, long enough to choose another folder meanwhile.
        for (int i = 0; i < 600; ++i)
            first.write(QStringLiteral("%1.jpg").arg(i));
        TempFolder second;
        second.write("new.txt");
        QVERIFY(SortingRuns::chooseFolder(provider(), first.path()));
        m_fs->onRename = [](const QByteArray &, const QByteArray &) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            return 0;
        };
        provider().toggleDryRun(false);
        QCoro::Task<> run = provider().sortFiles();
        QTRY_VERIFY(provider().statusMessage().startsWith("Sorting... "));
        QStringList seen;
        connect(m_provider.get(), &SortingProvider::changed, this,
                [&] { seen << provider().statusMessage(); });
        provider().setSelectedFolder(second.path());
        // A second run while the first walks its plan returns at once and changes nothing.
        QCoro::Task<> again = provider().sortFiles();
        // Ready without any waiting, which shows that the second call never suspended.
        QVERIFY(again.isReady());
        QCoro::waitFor(run);
        // The run and the second folder's scan end independently, so both have to be waited for.
        QTRY_VERIFY(!provider().isScanning());

        QCOMPARE(provider().statusMessage(), QStringLiteral("1 files found"));
        // "orted" matches both "Sorted 1 files" and "Successfully sorted", the messages that end a
        // run, but not the progress text "Sorting... ".
        for (const QString &status : std::as_const(seen))
            QVERIFY2(!status.contains("orted"), qPrintable(status));
        const QString name = QFileInfo(first.path()).fileName();
        // The result of the first run is kept apart from the status line and carries its folder's
        // name. Statistics and the completed flag stay unset, as they describe the folder now
        // chosen.
        QCOMPARE(provider().earlierRunSummary(),
                 std::optional<QString>(QStringLiteral("In %1: Successfully sorted 600 files!").arg(name)));
        QCOMPARE(first.list("Pictures").size(), 600);
        QCOMPARE(second.list(), QStringList{"new.txt"});
        QCOMPARE(provider().previewFiles().size(), 1);
        QCOMPARE(provider().previewFiles().front().folder(), second.path());
        QVERIFY(provider().categoryStats().isEmpty());
        QVERIFY(!provider().sortCompleted());

        // Choosing a folder again puts the earlier run's summary away.
        QVERIFY(SortingRuns::chooseFolder(provider(), second.path()));
        QVERIFY(!provider().earlierRunSummary());
    }

    // Stopped during a run, the run finishes the file under way and moves nothing after it.
    void aStoppedRunMovesNothingAfterTheFileUnderWay()
    {
        TempFolder folder;
        for (int i = 0; i < 600; ++i)
            folder.write(QStringLiteral("%1.jpg").arg(i));
        folder.write("notes.txt");
        QVERIFY(SortingRuns::chooseFolder(provider(), folder.path()));
        // Atomic because the worker thread counts in the hook while the test's thread reads.
        std::atomic<int> renames = 0;
        m_fs->onRename = [&](const QByteArray &, const QByteArray &) {
            ++renames;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            return 0;
        };
        provider().toggleDryRun(false);
        QCoro::Task<> run = provider().sortFiles();
        QTRY_VERIFY(renames.load() > 10);
        QVERIFY(provider().canStopSorting());
        provider().stopSorting();
        // Read after the stop request. Read before it, renames begun in between could push the
        // number moved past the bound below.
        const int startedBeforeStop = renames.load();
        QVERIFY(!provider().canStopSorting());
        QCoro::waitFor(run);

        const int moved = static_cast<int>(folder.list("Pictures").size());
        // One more is allowed because a file may be past the run's stop check but not yet counted
        // by the hook: with 11 counted, 11 or 12 may have moved.
        QVERIFY2(moved >= startedBeforeStop && moved <= startedBeforeStop + 1,
                 qPrintable(QStringLiteral("%1 moved, %2 started").arg(moved).arg(startedBeforeStop)));
        QVERIFY(moved < 600);
        // Equal counts show that no rename began after the stop and that none was tried twice.
        QCOMPARE(renames.load(), moved);
        QCOMPARE(provider().statusMessage(), QStringLiteral("Sorted %1 files, stopped").arg(moved));
        QCOMPARE(provider().categoryStats(), CategoryStats({{"Images", moved}}));
        // A stopped run still counts as completed, with statistics for just the files it moved.
        QVERIFY(provider().sortCompleted());
        QVERIFY(!provider().isSorting());
        QVERIFY(!provider().canStopSorting());
        QVERIFY(folder.exists("notes.txt"));
        // Stopping with no run under way changes nothing.
        QSignalSpy announcements(m_provider.get(), &SortingProvider::changed);
        provider().stopSorting();
        QCOMPARE(announcements.count(), 0);
    }
};

// The waits and signals need an event loop but no display, so a main without GUI is enough.
QTEST_GUILESS_MAIN(TestRaces)
#include "test_races.moc"
