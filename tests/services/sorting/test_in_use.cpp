#include "providers/sorting_provider.h"
#include "services/sorting/folder_scan_job.h"
#include "services/sorting/lease_in_use_guard.h"
#include "services/sorting/sort_job.h"
#include "support/bounded_sort.h"
#include "support/fault_file_system.h"
#include "support/manual_clock.h"
#include "support/own_leases.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QtTest>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <qcoro/qcorotask.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using namespace std::chrono;

std::unique_ptr<SortingProvider> planned(const QString &folder, std::shared_ptr<FileSystem> fs = {})
{
    auto provider = std::make_unique<SortingProvider>(SortingProvider::Services{std::move(fs)});
    provider->toggleDryRun(false);
    provider->setSelectedFolder(folder);
    QCoro::waitFor(provider->scanFolder());
    return provider;
}

QString sortedStatus(const QString &folder, RunOrigin origin = RunOrigin::windowButton,
                     std::shared_ptr<FileSystem> fs = {})
{
    auto provider = planned(folder, std::move(fs));
    QCoro::waitFor(provider->sortFiles(origin));
    return provider->statusMessage();
}

// A shell that holds `path` open for writing, appending a line every few milliseconds when
// `growing`, until it is killed. Started once it has the file open.
class Writer
{
public:
    Writer(const QString &path, bool growing)
    {
        const QString loop = growing ? QStringLiteral("while :; do echo x >&3; sleep 0.01 3>&-; done")
                                     : QStringLiteral("read x");
        m_process.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("exec 3>>\"$0\"; echo ready; ") + loop, path});
        m_process.waitForReadyRead(10000);
    }
    ~Writer()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    bool ready() { return m_process.readAllStandardOutput().startsWith("ready"); }

private:
    QProcess m_process;
};

// Starts a process that appends `text` to `path`, opening it by its name, without waiting for it.
pid_t spawnAppend(const QString &path, const QByteArray &text)
{
    const QByteArray file = QFile::encodeName(path);
    const char *argv[] = {"/bin/sh",        "-c",   "printf %s \"$1\" >>\"$0\"", file.constData(),
                          text.constData(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return -1;
    return pid;
}

bool ended(pid_t pid)
{
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    while (waited.elapsed() < 10000) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        QThread::msleep(5);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

// A guard on a system that cannot tell whether a file is in use, or only whether this machine
// writes to it (a network file system), which tells afresh when the file last changed.
class BlindGuard : public InUseGuard
{
public:
    Verdict verdict = Verdict::unchecked;
    qint64 freshChangeNs = 0;
    bool held = false;

    Verdict hold(const OpenFolder &, const QByteArray &) override
    {
        held = verdict == Verdict::heldHereOnly;
        return verdict;
    }
    bool writerWaiting() override { return false; }
    qint64 changedNs() const override { return held ? freshChangeNs : 0; }
    void release() override { held = false; }
};

} // namespace

class TestInUse : public QObject
{
    Q_OBJECT

private slots:
    void partialDownloadsStayAndThePreviewSaysSo()
    {
        TempFolder folder;
        const QStringList partial = {"report.pdf.crdownload", "video.mp4.part", "a.partial",   "b.download",
                                     "c.opdownload",          "d.iso.!qB",      "E.CRDOWNLOAD"};
        for (const QString &name : partial)
            folder.write(name);
        folder.write("film.mkv"); // being written by a download manager, which keeps its state beside it
        folder.write("film.mkv.aria2");
        folder.write("photo.jpg");
        folder.write("stale.aria2"); // no file of its name beside it: an ordinary file

        auto provider = planned(folder.path());
        QStringList marked;
        for (const FileMoveOperation &entry : provider->previewFiles()) {
            if (entry.isPartialDownload())
                marked << entry.fileName();
        }
        marked.sort();
        QStringList expected = partial + QStringList{"film.mkv", "film.mkv.aria2"};
        expected.sort();
        QCOMPARE(marked, expected);

        provider->toggleDryRun(true);
        QCoro::waitFor(provider->sortFiles());
        QCOMPARE(provider->statusMessage(),
                 QStringLiteral("Dry run completed - Preview 2 files to be sorted, 9 in use left in place"));

        provider->toggleDryRun(false);
        QCoro::waitFor(provider->sortFiles(RunOrigin::windowButton));
        QCOMPARE(provider->statusMessage(), QStringLiteral("Sorted 2 files, 9 in use left in place"));
        QCOMPARE(provider->runSummary().inUse, 9);
        for (const QString &name : expected)
            QVERIFY2(folder.exists(name), qPrintable(name));
        QVERIFY(folder.exists("Pictures/photo.jpg"));
        QVERIFY(folder.exists("Others/stale.aria2"));
    }

    void aFileOpenForWritingStaysUntilClosed_data()
    {
        QTest::addColumn<bool>("growing");
        QTest::addColumn<RunOrigin>("origin");
        QTest::newRow("held open, by hand") << false << RunOrigin::windowButton;
        QTest::newRow("held open, automatic") << false << RunOrigin::windowAutomatic;
        QTest::newRow("growing, by hand") << true << RunOrigin::commandLine;
    }

    void aFileOpenForWritingStaysUntilClosed()
    {
        QFETCH(bool, growing);
        QFETCH(RunOrigin, origin);
        TempFolder folder;
        folder.write("busy.pdf");
        folder.write("idle.pdf");
        folder.write("broken.zip");
        auto fs = std::make_shared<FaultFileSystem>();
        fs->onRename = [](const QByteArray &from, const QByteArray &) {
            return from == "broken.zip" ? EIO : 0;
        };
        {
            Writer writer(folder.filePath("busy.pdf"), growing);
            QVERIFY(writer.ready());
            QCOMPARE(sortedStatus(folder.path(), origin, fs),
                     QStringLiteral("Sorted 1 files, 1 failed, 1 in use left in place"));
            QVERIFY(folder.exists("busy.pdf"));
            QVERIFY(folder.exists("Documents/idle.pdf"));
        }
        // Closed a moment ago, the file is no longer in use, and moves at once, whatever the run.
        QCOMPARE(sortedStatus(folder.path(), origin, fs), QStringLiteral("Sorted 1 files, 1 failed"));
        QVERIFY(folder.exists("Documents/busy.pdf"));
    }

    void aWriterOpeningDuringTheMoveLosesNothing()
    {
        TempFolder folder;
        folder.write("notes.txt", "first ");
        auto fs = std::make_shared<FaultFileSystem>();
        pid_t writer = -1;
        bool waited = false;
        fs->onRename = [&](const QByteArray &from, const QByteArray &) {
            if (from == "notes.txt" && writer < 0) {
                writer = spawnAppend(folder.filePath("notes.txt"), "second");
                waited = OwnLeases::waitForBreaking();
            }
            return 0;
        };
        QCOMPARE(sortedStatus(folder.path(), RunOrigin::windowAutomatic, fs),
                 QStringLiteral("Successfully sorted 1 files!"));
        QVERIFY(writer > 0);
        QVERIFY(ended(writer));
        if (!waited)
            QSKIP("The kernel's list of locks cannot be read here");
        // The writer opened the file by its old name, waited for the move, and wrote into the file.
        QCOMPARE(folder.read("Documents/notes.txt"), QByteArray("first second"));
        QVERIFY(!folder.exists("notes.txt"));
    }

    void aWriterOpeningDuringACopyKeepsTheFileInPlace()
    {
        TempFolder folder;
        folder.write("notes.txt", "first ");
        auto fs = std::make_shared<FaultFileSystem>();
        // As if the category folder lay on another disk: the file is copied, then its source removed.
        fs->onRename = [](const QByteArray &from, const QByteArray &) {
            return from == "notes.txt" ? EXDEV : 0;
        };
        pid_t writer = -1;
        bool waited = false;
        fs->onWriteCopy = [&](const QByteArray &) {
            writer = spawnAppend(folder.filePath("notes.txt"), "second");
            waited = OwnLeases::waitForBreaking();
            return 0;
        };
        const QString status = sortedStatus(folder.path(), RunOrigin::windowButton, fs);
        QVERIFY(writer > 0);
        QVERIFY(ended(writer));
        if (!waited)
            QSKIP("The kernel's list of locks cannot be read here");
        QCOMPARE(status, QStringLiteral("Sorted 0 files, 1 in use left in place"));
        QCOMPARE(folder.read("notes.txt"), QByteArray("first second"));
        QCOMPARE(folder.list("Documents"), QStringList());
    }

    // A writer that opens the source in the very last moment, after every look for one before its
    // removal, waits on the lease while the source is removed: the source comes back, the copy goes.
    void aWriterOpeningJustBeforeTheSourceGoesKeepsTheFileInPlace()
    {
        TempFolder folder;
        folder.write("notes.txt", "first ");
        auto fs = std::make_shared<FaultFileSystem>();
        fs->onRename = [](const QByteArray &from, const QByteArray &) {
            return from == "notes.txt" ? EXDEV : 0;
        };
        pid_t writer = -1;
        bool waited = false;
        fs->onRemove = [&](const QByteArray &name) {
            if (name == "notes.txt" && writer < 0) {
                writer = spawnAppend(folder.filePath("notes.txt"), "second");
                waited = OwnLeases::waitForBreaking();
            }
            return 0;
        };
        const QString status = sortedStatus(folder.path(), RunOrigin::windowButton, fs);
        QVERIFY(writer > 0);
        QVERIFY(ended(writer));
        if (!waited)
            QSKIP("The kernel's list of locks cannot be read here");
        QCOMPARE(status, QStringLiteral("Sorted 0 files, 1 in use left in place"));
        QCOMPARE(folder.read("notes.txt"), QByteArray("first second"));
        QCOMPARE(folder.list(), (QStringList{"Documents", "notes.txt"}));
        QCOMPARE(folder.list("Documents"), QStringList());
    }

    // The files after the one being moved are already held. A writer that opens one of them then
    // waits for its move and writes into the moved file; a copy to another disk is not even begun.
    void aWriterOfAFileHeldBeforeItsMoveLosesNothing_data()
    {
        QTest::addColumn<bool>("across");
        QTest::addColumn<SortJob::Outcome>("outcome");
        QTest::addColumn<QString>("folder"); // where the file written to ends up
        QTest::newRow("same disk") << false << SortJob::Outcome::moved << "Documents/";
        QTest::newRow("across disks") << true << SortJob::Outcome::inUse << "";
    }

    void aWriterOfAFileHeldBeforeItsMoveLosesNothing()
    {
        QFETCH(bool, across);
        QFETCH(SortJob::Outcome, outcome);
        QFETCH(QString, folder);
        if (OwnLeases::count() < 0)
            QSKIP("The kernel's list of locks cannot be read here");
        TempFolder temp;
        temp.write("a.txt", "first ");
        temp.write("b.txt", "first ");
        auto fs = std::make_shared<FaultFileSystem>();
        pid_t writer = -1;
        bool held = false;
        bool waited = false;
        fs->onRename = [&](const QByteArray &from, const QByteArray &) {
            if (from == "a.txt") {
                held = QTest::qWaitFor([] { return OwnLeases::count() == 2; }, 10000);
                writer = spawnAppend(temp.filePath("b.txt"), "second");
                waited = OwnLeases::waitForBreaking();
            }
            return from == "b.txt" && across ? EXDEV : 0;
        };
        bool copied = false;
        fs->onWriteCopy = [&](const QByteArray &) {
            copied = true;
            return 0;
        };
        // However slow the writer is to start, b.txt is still held when it comes.
        const auto guard = std::make_shared<LeaseInUseGuard>(std::chrono::minutes(1));
        const BoundedSort::Run run = BoundedSort::run(fs, temp.path(), {.guard = guard});
        QVERIFY(writer > 0);
        QVERIFY(ended(writer));
        QVERIFY(held);
        QVERIFY(waited);
        QCOMPARE(run.names, (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(run.results.at(0).outcome, SortJob::Outcome::moved);
        QCOMPARE(run.results.at(1).outcome, outcome);
        QCOMPARE(temp.read(folder + "b.txt"), QByteArray("first second"));
        QVERIFY(!copied);
    }

    // Another file put in the name of a file held ahead, and held open for writing, is not moved,
    // on the same disk or across disks: the held file is no longer what the name refers to.
    void aFilePutInThePlaceOfOneHeldAheadStays_data()
    {
        QTest::addColumn<bool>("across");
        QTest::newRow("same disk") << false;
        QTest::newRow("across disks") << true;
    }

    void aFilePutInThePlaceOfOneHeldAheadStays()
    {
        QFETCH(bool, across);
        if (OwnLeases::count() < 0)
            QSKIP("The kernel's list of locks cannot be read here");
        TempFolder temp;
        temp.write("a.txt", "a");
        temp.write("b.txt", "old b");
        auto fs = std::make_shared<FaultFileSystem>();
        bool held = false;
        int writer = -1;
        fs->onRename = [&](const QByteArray &from, const QByteArray &) {
            if (from == "a.txt" && writer < 0) {
                held = QTest::qWaitFor([] { return OwnLeases::count() == 2; }, 10000);
                // As a program that rotates its log does: the old file goes aside, a new one is
                // written under its name.
                QDir(temp.path()).rename("b.txt", "b.old");
                writer = open(QFile::encodeName(temp.filePath("b.txt")).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            }
            return from == "b.txt" && across ? EXDEV : 0;
        };
        const BoundedSort::Run run = BoundedSort::run(fs, temp.path());
        QVERIFY(held);
        QVERIFY(writer >= 0);
        QCOMPARE(write(writer, "new b", 5), 5);
        close(writer);
        QCOMPARE(run.names, (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(run.results.at(0).outcome, SortJob::Outcome::moved);
        QCOMPARE(run.results.at(1).outcome, SortJob::Outcome::failed);
        QCOMPARE(run.results.at(1).reason, QStringLiteral("changed while being moved"));
        QCOMPARE(temp.read("b.txt"), QByteArray("new b"));
        QCOMPARE(temp.read("b.old"), QByteArray("old b"));
        QCOMPARE(temp.list("Documents"), QStringList{"a.txt"});
    }

    // A file held ahead of its move is let go when the moves are held up, here by a long copy to
    // another disk: its writer goes on at once instead of waiting for the copy, and nothing is lost.
    void aWriterWaitsNoLongerThanAMomentForAFileHeldAhead()
    {
        if (OwnLeases::count() < 0)
            QSKIP("The kernel's list of locks cannot be read here");
        TempFolder temp;
        temp.write("a.txt", "first ");
        temp.write("b.txt", "first ");
        auto fs = std::make_shared<FaultFileSystem>();
        QByteArray later;
        fs->onRename = [&](const QByteArray &from, const QByteArray &) {
            if (later.isEmpty())
                later = from == "a.txt" ? "b.txt" : "a.txt";
            return from == later ? 0 : EXDEV;
        };
        bool held = false;
        bool wroteDuringTheCopy = false;
        fs->onWriteCopy = [&](const QByteArray &) {
            held = QTest::qWaitFor([] { return OwnLeases::count() == 2; }, 10000);
            // The copy goes on until the writer is done, or for as long as the writer may wait.
            wroteDuringTheCopy = ended(spawnAppend(temp.filePath(later), "second"));
            return 0;
        };
        const QString sorted = sortedStatus(temp.path(), RunOrigin::windowButton, fs);
        QVERIFY(held);
        QVERIFY(wroteDuringTheCopy);
        QCOMPARE(sorted, QStringLiteral("Successfully sorted 2 files!"));
        QCOMPARE(temp.read("Documents/" + later), QByteArray("first second"));
        QCOMPARE(temp.read("Documents/" + QString(later == "a.txt" ? "b.txt" : "a.txt")),
                 QByteArray("first "));
    }

    // Files are held ahead of their moves; once a run has no more moves, however it ended, none is
    // held any longer, even while the run's job is still about.
    void nothingStaysHeldOnceTheRunEnds_data()
    {
        QTest::addColumn<int>("stopAt"); // the file at whose move a stop is asked for; -1: none
        QTest::addColumn<int>("moved");
        QTest::newRow("finished") << -1 << 200;
        QTest::newRow("stopped") << 3 << 3;
    }

    void nothingStaysHeldOnceTheRunEnds()
    {
        QFETCH(int, stopAt);
        QFETCH(int, moved);
        if (OwnLeases::count() < 0)
            QSKIP("The kernel's list of locks cannot be read here");
        TempFolder folder;
        for (int i = 0; i < 200; ++i)
            folder.write(QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0')));
        auto fs = std::make_shared<FaultFileSystem>();
        const FolderScanJob::Result scanned = FolderScanJob::run(*fs, folder.path(), false);
        QCOMPARE(scanned.plan.size(), 200);
        SortJob job(fs, scanned.plan);
        int renames = 0;
        fs->onRename = [&](const QByteArray &, const QByteArray &) {
            if (++renames == stopAt)
                job.requestStop();
            return 0;
        };
        const SortJob::Batch batch = job.runBatch(0, job.size());
        QCOMPARE(static_cast<int>(batch.results.size()), moved);
        QCOMPARE(OwnLeases::count(), 0);
    }

    // Where nothing can tell whether a file is in use, only an automatic run leaves one that
    // changed a moment ago; a run started by hand moves it, the user having seen the plan. On a
    // network file system, where only this machine's writers are held off, the same holds, by the
    // change time the server gives now: the scan's may be seconds old.
    void withoutACheckOnlyAutomaticRunsWaitForRecentChanges_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<int>("secondsSinceChange");
        QTest::addColumn<InUseGuard::Verdict>("verdict");
        QTest::addColumn<int>("secondsSinceFreshChange"); // -1: the guard knows none
        QTest::addColumn<bool>("moved");
        const auto unchecked = InUseGuard::Verdict::unchecked;
        const auto network = InUseGuard::Verdict::heldHereOnly;
        QTest::newRow("automatic, just changed") << true << 1 << unchecked << -1 << false;
        QTest::newRow("automatic, changed a while ago") << true << 60 << unchecked << -1 << true;
        QTest::newRow("by hand, just changed") << false << 1 << unchecked << -1 << true;
        QTest::newRow("network, automatic, changed on the server just now")
            << true << 60 << network << 1 << false;
        QTest::newRow("network, automatic, changed a while ago") << true << 60 << network << 60 << true;
        QTest::newRow("network, by hand, changed just now") << false << 60 << network << 1 << true;
    }

    void withoutACheckOnlyAutomaticRunsWaitForRecentChanges()
    {
        QFETCH(bool, automatic);
        QFETCH(int, secondsSinceChange);
        QFETCH(InUseGuard::Verdict, verdict);
        QFETCH(int, secondsSinceFreshChange);
        QFETCH(bool, moved);
        TempFolder folder;
        folder.write("a.pdf");
        auto fs = std::make_shared<PosixFileSystem>();
        const FolderScanJob::Result scanned = FolderScanJob::run(*fs, folder.path(), false);
        QCOMPARE(scanned.plan.size(), 1);
        const auto changed = time_point_cast<microseconds>(
            sys_time<nanoseconds>(nanoseconds(scanned.plan[0].identity().changedNs)));
        const auto now = changed + seconds(secondsSinceChange);
        auto clock = std::make_shared<ManualClock>(now);
        auto guard = std::make_shared<BlindGuard>();
        guard->verdict = verdict;
        if (secondsSinceFreshChange >= 0)
            guard->freshChangeNs =
                duration_cast<nanoseconds>((now - seconds(secondsSinceFreshChange)).time_since_epoch())
                    .count();
        SortJob job(fs, scanned.plan, {automatic, guard, clock});
        const SortJob::Batch batch = job.runBatch(0, 1);
        QCOMPARE(batch.results.size(), std::size_t(1));
        QCOMPARE(batch.results[0].outcome, moved ? SortJob::Outcome::moved : SortJob::Outcome::inUse);
        QCOMPARE(folder.exists("a.pdf"), !moved);
        QVERIFY(!guard->held);
    }
};

QTEST_GUILESS_MAIN(TestInUse)
#include "test_in_use.moc"
