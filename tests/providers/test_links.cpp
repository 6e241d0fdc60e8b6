#include "providers/run_history_model.h"
#include "providers/sorting_provider.h"
#include "services/files/posix_file_system.h"
#include "services/journal/interrupted_move.h"
#include "services/journal/journal.h"
#include "services/journal/journal_location.h"
#include "services/journal/journal_recovery.h"
#include "services/journal/journal_time.h"
#include "services/sorting/folder_scan_job.h"
#include "services/sorting/sort_job.h"
#include "services/system_clock.h"
#include "support/fault_file_system.h"
#include "support/file_tree.h"
#include "support/mount_namespace.h"
#include "support/temp_folder.h"
#include "support/tmpfs_mount.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The folder's entries in the system's order or the other way round, so that a link comes before the
// file it leads to in one of the two.
class Listing : public PosixFileSystem
{
public:
    explicit Listing(bool reversed)
        : m_reversed(reversed)
    {}

    int list(const OpenFolder &folder, std::vector<Entry> &entries) override
    {
        const int error = PosixFileSystem::list(folder, entries);
        if (m_reversed)
            std::reverse(entries.begin(), entries.end());
        return error;
    }

private:
    bool m_reversed;
};

QByteArray linkText(const QByteArray &path)
{
    char text[PATH_MAX];
    const ssize_t length = readlink(path.constData(), text, sizeof text);
    return length < 0 ? QByteArray("(no link)") : QByteArray(text, length);
}

qint64 linkModifiedNs(const QByteArray &path)
{
    struct stat st;
    if (lstat(path.constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

void makeLink(const QByteArray &text, const QByteArray &path)
{
    QCOMPARE(symlink(text.constData(), path.constData()), 0);
    const timespec times[2] = {{1500000000, 111}, {1500000000, 222}};
    QCOMPARE(utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

FileIdentity linkIdentity(const QByteArray &path)
{
    struct stat st;
    lstat(path.constData(), &st);
    return PosixFileSystem::identityOf(st);
}

} // namespace

// A symbolic link moves as a link and leads to the same file from its new place as from its old
// one; an undo gives it back its own text; it is known by itself, never by the file it leads to.
class TestLinks : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempFolder> m_outer; // holds the folder, and a file outside it
    std::unique_ptr<TempFolder> m_data;
    std::vector<std::unique_ptr<TmpfsMount>> m_mounts;

    QByteArray folder() const { return QFile::encodeName(m_outer->filePath("F")); }
    QByteArray outside() const { return QFile::encodeName(m_outer->filePath("t.txt")); }

    std::unique_ptr<SortingProvider> provider(std::shared_ptr<FileSystem> fs = {})
    {
        SortingProvider::Services services;
        services.fileSystem = std::move(fs);
        services.journalPath = m_data->filePath(QStringLiteral("Tidora/journal.sqlite"));
        auto made = std::make_unique<SortingProvider>(services);
        QCoro::waitFor(made->journalRuns(1));
        return made;
    }

    qint64 sort(SortingProvider &sorting)
    {
        sorting.setSelectedFolder(QFile::decodeName(folder()));
        QCoro::waitFor(sorting.scanFolder());
        sorting.toggleDryRun(false);
        QCoro::waitFor(sorting.sortFiles(RunOrigin::windowButton));
        return sorting.lastRunId().value_or(0);
    }

    void undo(SortingProvider &sorting, qint64 run)
    {
        QCoro::waitFor(sorting.undoRun(run));
        QTRY_VERIFY_WITH_TIMEOUT(!sorting.isScanning(), 10000);
    }

    static constexpr int linkCount = 200;

    // Links to files outside the folder, half of them relative, half absolute, none in the folder.
    void fillWithLinks()
    {
        const QByteArray f = folder();
        for (const QString &name : m_outer->list("F")) {
            if (name != u"Documents")
                QCOMPARE(unlink((f + '/' + QFile::encodeName(name)).constData()), 0);
        }
        for (const QString &name : m_outer->list("F/Documents"))
            QCOMPARE(unlink((f + "/Documents/" + QFile::encodeName(name)).constData()), 0);
        for (int i = 0; i < linkCount; ++i) {
            const QByteArray target = "targets/t" + QByteArray::number(i) + ".txt";
            const QByteArray text = i % 2 ? "../" + target : QFile::encodeName(m_outer->filePath(target));
            makeLink(text, f + "/l" + QByteArray::number(i) + ".txt");
        }
    }

    // Every link once, in the folder or its category folder, under its own name, leading to its file;
    // nothing under a hidden name. Gives how many are still to be sorted.
    int checkEveryLinkOnce()
    {
        QMap<QString, int> seen;
        int loose = 0;
        for (const QString &place : {QStringLiteral("F"), QStringLiteral("F/Documents")}) {
            for (const QString &name : m_outer->list(place)) {
                if (place == u"F" && name == u"Documents")
                    continue;
                const QString path = m_outer->filePath(place + u'/' + name);
                if (!QFileInfo(path).isSymLink()) {
                    qWarning("not a link: %s", qPrintable(path));
                    return -1;
                }
                const QString number = name.mid(1).chopped(4);
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly) || file.readAll() != "target " + number.toUtf8()) {
                    qWarning("leads elsewhere: %s", qPrintable(path));
                    return -1;
                }
                ++seen[name];
                loose += place == u"F" ? 1 : 0;
            }
        }
        for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
            if (it.value() != 1) {
                qWarning("%d times: %s", it.value(), qPrintable(it.key()));
                return -1;
            }
        }
        return seen.size() == linkCount ? loose : -1;
    }

    // The child sorts the folder for real and says so as its run starts.
    bool startSort(QProcess &child)
    {
        child.setProgram(QStringLiteral(TIDORA_CRASH_CHILD));
        child.setArguments({QFile::decodeName(folder())});
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        while (child.waitForStarted(30000) && !child.canReadLine()) {
            if (!child.waitForReadyRead(60000))
                return false;
        }
        return child.readLine() == "sorting\n";
    }

    void recover()
    {
        Journal journal(JournalLocation::defaultPath());
        PosixFileSystem fileSystem;
        SystemClock clock;
        QVERIFY2(JournalRecovery(journal, fileSystem, clock).recoverAll(), qPrintable(journal.lastError()));
        journal.close();
    }

private slots:
    void init()
    {
        m_outer = std::make_unique<TempFolder>();
        m_data = std::make_unique<TempFolder>();
        m_outer->write("t.txt", "outside");
        m_outer->makeFolder("F");
    }

    void cleanup()
    {
        m_mounts.clear();
        m_outer.reset();
        m_data.reset();
    }

    void aLinkLeadsToItsFileFromItsNewPlaceAndGetsItsTextBack_data()
    {
        QTest::addColumn<bool>("acrossDisks");
        QTest::addColumn<bool>("reversed");
        QTest::newRow("same disk") << false << false;
        QTest::newRow("same disk, listed the other way") << false << true;
        QTest::newRow("across disks") << true << false;
        QTest::newRow("across disks, listed the other way") << true << true;
    }

    void aLinkLeadsToItsFileFromItsNewPlaceAndGetsItsTextBack()
    {
        QFETCH(bool, acrossDisks);
        QFETCH(bool, reversed);
        const QByteArray f = folder();
        if (acrossDisks) {
            if (!MountNamespace::entered())
                QSKIP(qPrintable("No second file system: " + MountNamespace::unavailableReason()));
            for (const QByteArray &category : {QByteArray("Pictures"), QByteArray("Documents")}) {
                FileTree::makeFolder(f + '/' + category);
                m_mounts.push_back(std::make_unique<TmpfsMount>(f + '/' + category, 1 << 20));
                QVERIFY2(m_mounts.back()->isMounted(), qPrintable(m_mounts.back()->error()));
            }
        }
        FileTree::makeFolder(f + "/Pictures");
        FileTree::write(f + "/Pictures/photo.jpg", "older photo");
        FileTree::write(f + "/photo.jpg", "photo");
        // Text before the run, text after it.
        const QList<std::pair<QByteArray, QByteArray>> links = {
            {"rel.txt", "../t.txt"},        {"abs.txt", outside()},
            {"link.jpg", "photo.jpg"},      // to a file the run moves, whose name is taken there
            {"note.txt", "./photo.jpg"},    // to a file the run moves into another category
            {"back.txt", "../F/photo.jpg"}, // the same, by way of the folder above
            {"whole.txt", f + "/photo.jpg"} // the same, absolute
        };
        for (const auto &[name, text] : links)
            makeLink(text, f + '/' + name);

        auto sorting = provider(std::make_shared<Listing>(reversed));
        const qint64 run = sort(*sorting);
        QCOMPARE(sorting->statusMessage(), QStringLiteral("Successfully sorted 7 files!"));
        // Where each link went, its text there, and what it leads to.
        const QList<std::array<QByteArray, 3>> after = {
            {"Documents/rel.txt", "../../t.txt", "outside"},
            {"Documents/abs.txt", outside(), "outside"},
            {"Pictures/link.jpg", "photo_1.jpg", "photo"},
            {"Documents/note.txt", "../Pictures/photo_1.jpg", "photo"},
            {"Documents/back.txt", "../Pictures/photo_1.jpg", "photo"},
            {"Documents/whole.txt",
             QFileInfo(QFile::decodeName(f + "/Pictures")).canonicalFilePath().toUtf8() + "/photo_1.jpg",
             "photo"}};
        for (const auto &[path, text, content] : after) {
            QCOMPARE(linkText(f + '/' + path), text);
            QCOMPARE(FileTree::read(f + '/' + path), content);
            QCOMPARE(linkModifiedNs(f + '/' + path), 1500000000'000000222);
        }
        QCOMPARE(FileTree::read(f + "/Pictures/photo.jpg"), "older photo");

        undo(*sorting, run);
        QCOMPARE(sorting->statusMessage(), QStringLiteral("Successfully restored 7 files!"));
        for (const auto &[name, text] : links) {
            QCOMPARE(linkText(f + '/' + name), text);
            QCOMPARE(linkModifiedNs(f + '/' + name), 1500000000'000000222);
        }
        QCOMPARE(FileTree::read(f + "/photo.jpg"), "photo");
        QCOMPARE(FileTree::read(f + "/Pictures/photo.jpg"), "older photo");
    }

    // A stop asked for as a file moves waits for the links to it, which would lead nowhere from the
    // folder, and moves nothing else.
    void aStopWaitsForTheLinksToAFileJustMoved()
    {
        const QByteArray f = folder();
        FileTree::write(f + "/photo.jpg", "photo");
        FileTree::write(f + "/other.txt", "other");
        makeLink("photo.jpg", f + "/link.jpg");
        makeLink("photo.jpg", f + "/shortcut.txt");
        auto fs = std::make_shared<FaultFileSystem>();
        const std::atomic<bool> cancelled{false};
        FolderScanJob::Result scan = FolderScanJob::run(*fs, QFile::decodeName(f), cancelled);
        QCOMPARE(scan.plan.size(), 4);
        // The other file last, wherever the listing put it: the file's links come right after it.
        const auto other =
            std::find_if(scan.plan.begin(), scan.plan.end(),
                         [](const FileMoveOperation &entry) { return entry.fileName() == u"other.txt"; });
        QVERIFY(other != scan.plan.end());
        const FileMoveOperation last = *other;
        scan.plan.erase(other);
        scan.plan.append(last);
        QCOMPARE(scan.plan.front().fileName(), QStringLiteral("photo.jpg"));
        SortJob job(fs, scan.plan);
        fs->onRename = [&](const QByteArray &from, const QByteArray &) {
            if (from == "photo.jpg")
                job.requestStop();
            return 0;
        };
        const SortJob::Batch batch = job.runBatch(0, job.size());
        QCOMPARE(batch.results.size(), 3u);
        for (const SortJob::FileResult &result : batch.results)
            QCOMPARE(result.outcome, SortJob::Outcome::moved);
        QCOMPARE(linkText(f + "/Pictures/link.jpg"), "photo.jpg");
        QCOMPARE(linkText(f + "/Documents/shortcut.txt"), "../Pictures/photo.jpg");
        QCOMPARE(m_outer->list("F"), (QStringList{"Documents", "Pictures", "other.txt"}));
    }

    // What the link leads to may change as it likes; the link is left alone only when it is no
    // longer the one the run made, and the history says so with the status line's count.
    void anUndoKnowsALinkByItself_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("status");
        QTest::newRow("its file changed") << "printf more >> ../t.txt"
                                          << "Successfully restored 1 files!";
        QTest::newRow("its file gone") << "rm ../t.txt"
                                       << "Successfully restored 1 files!";
        QTest::newRow("made anew, same text") << "rm Documents/rel.txt && ln -s ../../t.txt Documents/rel.txt"
                                              << "Restored 0 files, 1 failed";
        QTest::newRow("a file in its place") << "rm Documents/rel.txt && cp ../t.txt Documents/rel.txt"
                                             << "Restored 0 files, 1 failed";
    }

    void anUndoKnowsALinkByItself()
    {
        QFETCH(QString, script);
        QFETCH(QString, status);
        makeLink("../t.txt", folder() + "/rel.txt");
        auto sorting = provider();
        const qint64 run = sort(*sorting);
        QCOMPARE(sorting->statusMessage(), QStringLiteral("Successfully sorted 1 files!"));
        QProcess shell;
        shell.setWorkingDirectory(QFile::decodeName(folder()));
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        QVERIFY(shell.waitForFinished(10000) && shell.exitCode() == 0);

        undo(*sorting, run);
        QCOMPARE(sorting->statusMessage(), status);
        const bool restored = status.startsWith(QStringLiteral("Successfully"));
        QCOMPARE(linkText(folder() + "/rel.txt"),
                 restored ? QByteArray("../t.txt") : QByteArray("(no link)"));
        const std::optional<JournalRun> journaled =
            Journal(m_data->filePath("Tidora/journal.sqlite")).run(run);
        QVERIFY(journaled);
        QCOMPARE(RunHistoryModel::undoState(*journaled).endsWith(QStringLiteral("1 failed")), !restored);
    }

    // Sorts of a folder of links killed at random moments, again and again: after each kill and the
    // next start's recovery every link is there once, under its own name, leading to its file.
    void killedRunsLeaveEveryLinkOnce_data()
    {
        QTest::addColumn<bool>("acrossDisks");
        QTest::newRow("same disk") << false;
        QTest::newRow("across disks") << true;
    }

    void killedRunsLeaveEveryLinkOnce()
    {
        QFETCH(bool, acrossDisks);
        const QByteArray f = folder();
        FileTree::makeFolder(f + "/Documents");
        if (acrossDisks) {
            if (!MountNamespace::entered())
                QSKIP(qPrintable("No second file system: " + MountNamespace::unavailableReason()));
            m_mounts.push_back(std::make_unique<TmpfsMount>(f + "/Documents", 1 << 20));
            QVERIFY2(m_mounts.back()->isMounted(), qPrintable(m_mounts.back()->error()));
        }
        m_outer->makeFolder("targets");
        for (int i = 0; i < linkCount; ++i)
            m_outer->write("targets/t" + QString::number(i) + ".txt", "target " + QByteArray::number(i));
        fillWithLinks();

        // A whole run gives the span the kills fall in.
        QElapsedTimer clock;
        QProcess whole;
        QVERIFY(startSort(whole));
        clock.start();
        QVERIFY(whole.waitForFinished(60000) && whole.exitCode() == 0);
        const qint64 span = std::max<qint64>(clock.nsecsElapsed() / 1000, 1000) * 6 / 5;
        QCOMPARE(checkEveryLinkOnce(), 0);
        fillWithLinks();

        QRandomGenerator random(20270103);
        int midRun = 0;
        for (int kill = 0; kill < 20; ++kill) {
            QProcess child;
            QVERIFY(startSort(child));
            std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(span)));
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(30000));
            recover();
            const int loose = checkEveryLinkOnce();
            QVERIFY(loose >= 0);
            midRun += loose > 0 && loose < linkCount ? 1 : 0;
            if (loose < linkCount / 10)
                fillWithLinks();
        }
        QProcess last;
        QVERIFY(startSort(last));
        QVERIFY(last.waitForFinished(60000) && last.exitCode() == 0);
        QCOMPARE(checkEveryLinkOnce(), 0);
        qInfo("20 kills, %d of them while moving %d links, left every link once", midRun, linkCount);
    }

    // A kill in the middle of a link's move leaves it once, under its visible name: the new link when
    // it was made, the old one otherwise.
    void aLinkCutShortIsSettled_data()
    {
        QTest::addColumn<bool>("made");
        QTest::addColumn<bool>("timed"); // the new link has the old one's times
        QTest::addColumn<bool>("takenAside");
        QTest::newRow("killed before the new link") << false << false << false;
        QTest::newRow("killed before the new link got its times") << true << false << false;
        QTest::newRow("killed before the old link went") << true << true << false;
        QTest::newRow("killed with the old link aside") << true << true << true;
        QTest::newRow("killed before the old link came back") << false << false << true;
    }

    void aLinkCutShortIsSettled()
    {
        QFETCH(bool, made);
        QFETCH(bool, timed);
        QFETCH(bool, takenAside);
        const QByteArray f = folder();
        FileTree::write(f + "/photo.jpg", "photo");
        makeLink("photo.jpg", f + "/link.jpg");
        FileTree::makeFolder(f + "/Pictures");
        const FileIdentity identity = linkIdentity(f + "/link.jpg");
        const qint64 writtenNs = JournalTime::nowNs();

        PosixFileSystem fs;
        OpenFolder from;
        OpenFolder to;
        QCOMPARE(fs.openFolder(QFile::decodeName(f), from), 0);
        QCOMPARE(fs.openFolder(QFile::decodeName(f + "/Pictures"), to), 0);
        FileTree::write(f + "/Pictures/link.jpg", "someone else's"); // the new link is numbered
        if (made && timed)
            QCOMPARE(fs.copyLink(from, "link.jpg", to, "link_1.jpg", "../photo.jpg"), 0);
        else if (made)
            QCOMPARE(symlink("../photo.jpg", (f + "/Pictures/link_1.jpg").constData()), 0);
        const bool moved = made && timed; // an untimed new link is not known for the link, and goes
        if (takenAside)
            QCOMPARE(renameat(from.fd, "link.jpg", from.fd, ".tidora-0123456789abcdef.moved"), 0);

        InterruptedMove moves(fs, writtenNs);
        const InterruptedMove::Place place = moves.settle(from, "link.jpg", identity, &to, "link.jpg", true);
        moves.sweep(from);
        QCOMPARE(place.where, moved ? InterruptedMove::Where::destination : InterruptedMove::Where::source);
        QCOMPARE(place.name, moved ? QByteArray("link_1.jpg") : QByteArray());
        QCOMPARE(m_outer->list("F"), (QStringList{"Pictures", moved ? "photo.jpg" : "link.jpg"} +
                                      (moved ? QStringList() : QStringList{"photo.jpg"})));
        QCOMPARE(m_outer->list("F/Pictures"),
                 moved ? (QStringList{"link.jpg", "link_1.jpg"}) : QStringList{"link.jpg"});
        QCOMPARE(linkText(f + (moved ? "/Pictures/link_1.jpg" : "/link.jpg")),
                 moved ? "../photo.jpg" : "photo.jpg");
        QCOMPARE(FileTree::read(f + "/Pictures/link.jpg"), "someone else's");
        fs.closeFolder(from);
        fs.closeFolder(to);
    }
};

int main(int argc, char **argv)
{
    // Before any thread starts: a threaded process cannot change its namespaces.
    MountNamespace::enter();
    QCoreApplication app(argc, argv);
    TestLinks test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_links.moc"
