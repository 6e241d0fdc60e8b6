#include "providers/sort_run.h"
#include "services/files/posix_file_system.h"
#include "services/journal/journal.h"
#include "services/journal/journal_location.h"
#include "services/journal/journal_recovery.h"
#include "services/system_clock.h"
#include "support/file_tree.h"
#include "support/mount_namespace.h"
#include "support/temp_folder.h"
#include "support/tmpfs_mount.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// Each loop stops killing after this long, however many kills it got to, so that a machine busy
// with other work cannot make the test run into its time limit.
constexpr qint64 killBudgetMs = 40'000;

#if defined(TIDORA_SANITIZED)
constexpr int fileCount = 2500;
constexpr int killCount = 40;
constexpr int crossDeviceFileCount = 1000;
constexpr int crossDeviceKillCount = 20;
constexpr int undoKillCount = 20;
#else
constexpr int fileCount = 4000;
constexpr int killCount = 50;
constexpr int crossDeviceFileCount = 2000;
constexpr int crossDeviceKillCount = 30;
constexpr int undoKillCount = 30;
#endif

const QList<QByteArray> categoryFolders = {"Pictures", "Documents", "Videos", "Archives",
                                           "Music",    "Code",      "Others"};
const QList<QByteArray> extensions = {".jpg", ".pdf", ".mp4", ".zip", ".mp3", ".cpp", ".bin", ".PNG", ".txt"};

bool isLoose(const QByteArray &path)
{
    return !path.contains('/') && path.lastIndexOf('.') > 0;
}

// The hidden names of a copy being written and of a source about to be removed.
bool isHidden(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1).startsWith(".tidora-");
}

// Invoices into folders by year and month of their date, made level by level by the run; notes
// into the category folder of documents, which is also the first of those levels.
const QByteArray nestedRules = "[[rule]]\n"
                               "name = \"Invoices by month\"\n"
                               "names = [\"invoice-*.pdf\"]\n"
                               "destination = \"Documents/Invoices/{modified:yyyy}/{modified:MM}\"\n";

struct Figures
{
    int kills = 0;
    int midRun = 0;      // kills after which some files had moved and some had not
    int duplicates = 0;  // files found twice after a kill, whole both times, before the next start
    int hiddenFiles = 0; // hidden copies or sources left by a kill, before the next start
};

} // namespace

// A sort run of a few thousand files in a child process, killed with SIGKILL at random moments again
// and again. After every kill each file must be there, at its source or in a category folder, with
// its content; a last run to the end must then finish the job.
class TestCrashRecovery : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempFolder> m_temp;
    std::vector<std::unique_ptr<TmpfsMount>> m_mounts;
    QByteArray m_root;
    QMap<QByteArray, QList<QByteArray>> m_originals;
    qsizetype m_looseAtStart = 0; // the files not yet sorted when the folder was filled
    QRandomGenerator m_random{20240611};

    // Fills a new folder with files, one in ten of whose names is already taken in its category
    // folder, so that numbered names are made; the category folders are mounts when asked for.
    void fill(int count, bool mounted)
    {
        m_root = QFile::encodeName(m_temp->path());
        for (const QByteArray &folder : categoryFolders) {
            FileTree::makeFolder(m_root + '/' + folder);
            if (mounted) {
                m_mounts.push_back(std::make_unique<TmpfsMount>(m_root + '/' + folder, 64 << 20));
                QVERIFY2(m_mounts.back()->isMounted(), qPrintable(m_mounts.back()->error()));
            }
        }
        for (int i = 0; i < count; ++i) {
            const QByteArray extension = extensions[i % extensions.size()];
            const QByteArray name = "file " + QByteArray::number(i % (count / 2)) + extension;
            QByteArray content = "content of " + QByteArray::number(i) + ' ';
            content.append(QByteArray(static_cast<qsizetype>(m_random.bounded(2048)), char('a' + i % 26)));
            const int category = extension == ".PNG" ? 0 : extension == ".txt" ? 1 : i % extensions.size();
            const QByteArray path = i % 10 == 0
                                        ? m_root + '/' + categoryFolders[std::min(category, 6)] + '/' + name
                                        : m_root + '/' + name;
            if (!FileTree::exists(path))
                FileTree::write(path, content);
        }
        m_originals = FileTree::byContent(FileTree::snapshot(m_root));
        QVERIFY(m_originals.size() > count / 2);
        m_looseAtStart = looseCount();
    }

    // Starts the child on the folder, to sort it or to undo its newest run; waits until the sort or
    // undo is about to start, if asked to.
    bool start(QProcess &child, bool untilBusy, bool undo = false, QStringList arguments = {})
    {
        child.setProgram(QStringLiteral(TIDORA_CRASH_CHILD));
        if (undo)
            arguments.append(QStringLiteral("--undo"));
        child.setArguments(arguments << m_temp->path());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        if (!child.waitForStarted(30000))
            return false;
        if (!untilBusy)
            return true;
        while (!child.canReadLine()) {
            if (!child.waitForReadyRead(60000))
                return false;
        }
        return child.readLine() == (undo ? "undoing\n" : "sorting\n");
    }

    bool runToEnd(bool undo, qint64 *microseconds = nullptr)
    {
        QProcess child;
        if (!start(child, true, undo))
            return false;
        QElapsedTimer clock;
        clock.start();
        if (!child.waitForFinished(120000) || child.exitCode() != 0)
            return false;
        if (microseconds)
            *microseconds = std::max<qint64>(clock.nsecsElapsed() / 1000, 1000);
        return true;
    }

    // What a kill left before the next start: files there twice, and hidden copies or sources.
    void count(Figures &figures)
    {
        const auto snapshot = FileTree::snapshot(m_root);
        QMap<QByteArray, QByteArray> visible;
        for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
            if (isHidden(it.key()))
                ++figures.hiddenFiles;
            else if (it.value() != "folder")
                visible.insert(it.key(), it.value());
        }
        for (const QList<QByteArray> &paths : FileTree::byContent(visible))
            figures.duplicates += paths.size() > 1 ? 1 : 0;
    }

    // What the next start does first: every file of the run the kill cut short is accounted for.
    void recover()
    {
        Journal journal(JournalLocation::defaultPath());
        PosixFileSystem fileSystem;
        SystemClock clock;
        JournalRecovery recovery(journal, fileSystem, clock);
        const std::optional<QList<qint64>> undos = recovery.recoverAll();
        QVERIFY2(undos, qPrintable(journal.lastError()));
        journal.close();
    }

    // Every file of the start is there exactly once with its content, under a name the user sees,
    // and nothing else is.
    void checkExactlyOnce()
    {
        const auto snapshot = FileTree::snapshot(m_root);
        QMap<QByteArray, QByteArray> files;
        for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
            const QByteArray &path = it.key();
            const qsizetype slash = path.indexOf('/');
            QVERIFY2(it.value() != "other", path.constData());
            QVERIFY2(!isHidden(path), path.constData());
            if (it.value() == "folder") {
                QVERIFY2(slash < 0 && categoryFolders.contains(path), path.constData());
                continue;
            }
            QVERIFY2(slash < 0 || categoryFolders.contains(path.left(slash)), path.constData());
            files.insert(path, it.value());
        }
        const auto now = FileTree::byContent(files);
        QCOMPARE(now.size(), m_originals.size());
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            QVERIFY2(m_originals.contains(it.key()), it.value().front().constData());
            QVERIFY2(it.value().size() == 1, it.value().join(", ").constData());
        }
    }

    qint64 newestRun()
    {
        Journal journal(JournalLocation::defaultPath());
        const std::optional<QList<JournalRun>> runs = journal.runs(1);
        journal.close();
        return runs && !runs->isEmpty() ? runs->front().id : 0;
    }

    // The journal says where each file of the newest run is, when it is newer than `after`: an older
    // one may have had its files put back by the test since.
    void checkJournalAgrees(bool copies, qint64 after)
    {
        Journal journal(JournalLocation::defaultPath());
        const std::optional<QList<JournalRun>> runs = journal.runs(1);
        QVERIFY2(runs, qPrintable(journal.lastError()));
        if (runs->isEmpty() || runs->front().id <= after)
            return;
        const std::optional<Journal::RunFiles> run = journal.runFiles(runs->front().id);
        QVERIFY2(run, qPrintable(journal.lastError()));
        QVERIFY(run->run.state != JournalRun::State::running);
        for (const JournalFile &file : run->files) {
            QVERIFY(file.outcome != JournalFile::Outcome::pending);
            QVERIFY2(file.outcome != JournalFile::Outcome::sourceMissing, file.name.constData());
            QVERIFY2(file.undo != JournalFile::UndoOutcome::vanished, file.name.constData());
            struct stat st;
            if (file.undo == JournalFile::UndoOutcome::restored) {
                QVERIFY2(::lstat((m_root + '/' + file.restoredTo).constData(), &st) == 0,
                         file.restoredTo.constData());
                QVERIFY(copies || (st.st_ino == file.identity.inode && st.st_dev == file.identity.device));
            } else if (file.outcome == JournalFile::Outcome::moved) {
                QVERIFY2(::lstat((m_root + '/' + file.destination).constData(), &st) == 0,
                         file.destination.constData());
                QVERIFY(st.st_ino == file.placed.inode && st.st_dev == file.placed.device);
            } else {
                QVERIFY2(::lstat((m_root + '/' + file.name).constData(), &st) == 0, file.name.constData());
                QVERIFY(st.st_ino == file.identity.inode && st.st_dev == file.identity.device);
            }
        }
        journal.close();
    }

    // After a kill: what it left is counted, the next start's recovery runs, and then every file is
    // there exactly once and the journal knows where.
    void checkAfterKill(bool copies, Figures &figures, qint64 runBefore)
    {
        ++figures.kills;
        count(figures);
        recover();
        if (QTest::currentTestFailed())
            return;
        checkExactlyOnce();
        if (QTest::currentTestFailed())
            return;
        checkJournalAgrees(copies, runBefore);
    }

    qsizetype looseCount() const
    {
        qsizetype count = 0;
        for (const QString &name : QDir(m_temp->path()).entryList(QDir::Files | QDir::Hidden))
            count += isLoose(QFile::encodeName(name)) ? 1 : 0;
        return count;
    }

    // Puts every sorted file back at the top, under a name of its own, for the next runs to sort.
    void refill()
    {
        const auto snapshot = FileTree::snapshot(m_root);
        int renamed = 0;
        for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
            const qsizetype slash = it.key().indexOf('/');
            if (slash < 0 || it.value() == "folder")
                continue;
            const QByteArray from = m_root + '/' + it.key();
            QByteArray to = m_root + '/' + it.key().mid(slash + 1);
            while (FileTree::exists(to))
                to = m_root + "/r" + QByteArray::number(++renamed) + '_' + it.key().mid(slash + 1);
            if (std::rename(from.constData(), to.constData()) != 0) {
                QCOMPARE(errno, EXDEV);
                FileTree::write(to, FileTree::read(from));
                FileTree::removeAll(from);
            }
        }
    }

    void killRepeatedly(int kills, bool copies, Figures &figures)
    {
        // One run to the end gives the length of a whole sort run, the span the kills fall in.
        qint64 runMicroseconds = 0;
        QVERIFY(runToEnd(false, &runMicroseconds));
        checkExactlyOnce();
        refill();

        QElapsedTimer budget;
        budget.start();
        for (int kill = 0; kill < kills && budget.elapsed() < killBudgetMs; ++kill) {
            const qsizetype looseBefore = looseCount();
            const qint64 runBefore = newestRun();
            // Most kills fall inside the sort run; every fifth one anywhere from the child's start.
            const bool duringSort = kill % 5 != 0;
            QProcess child;
            QVERIFY(start(child, duringSort));
            const qint64 span = duringSort ? runMicroseconds * 6 / 5 : runMicroseconds * 3;
            std::this_thread::sleep_for(std::chrono::microseconds(m_random.bounded(span)));
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(30000));
            checkAfterKill(copies, figures, runBefore);
            if (QTest::currentTestFailed())
                return;
            const qsizetype looseAfter = looseCount();
            if (looseAfter > 0 && looseAfter < looseBefore)
                ++figures.midRun;
            if (looseAfter < m_originals.size() / 10)
                refill();
        }

        QProcess last;
        QVERIFY(start(last, true));
        QVERIFY(last.waitForFinished(120000));
        QCOMPARE(last.exitCode(), 0);
        const QByteArray said = last.readAll();
        QVERIFY2(said.startsWith("Successfully sorted "), said.constData());
        checkExactlyOnce();
        QCOMPARE(looseCount(), 0);
    }

    // Undos of a whole sort run, killed at random moments; after each kill the next start accounts
    // for every file, and the next undo finishes the one cut short.
    void killUndosRepeatedly(int kills, bool copies, Figures &figures)
    {
        qint64 undoMicroseconds = 0;
        QVERIFY(runToEnd(false));
        QVERIFY(runToEnd(true, &undoMicroseconds));
        checkExactlyOnce();
        QCOMPARE(looseCount(), m_looseAtStart);
        QVERIFY(runToEnd(false));

        QElapsedTimer budget;
        budget.start();
        for (int kill = 0; kill < kills && budget.elapsed() < killBudgetMs; ++kill) {
            const qsizetype looseBefore = looseCount();
            QProcess child;
            QVERIFY(start(child, true, true));
            std::this_thread::sleep_for(
                std::chrono::microseconds(m_random.bounded(undoMicroseconds * 6 / 5)));
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(30000));
            checkAfterKill(copies, figures, 0);
            if (QTest::currentTestFailed())
                return;
            const qsizetype looseAfter = looseCount();
            if (looseAfter > looseBefore && looseAfter < m_looseAtStart)
                ++figures.midRun;
            // Undone to the end: a new run to undo.
            if (looseAfter == m_looseAtStart)
                QVERIFY(runToEnd(false));
        }

        QProcess last;
        QVERIFY(start(last, true, true));
        QVERIFY(last.waitForFinished(120000));
        QCOMPARE(last.exitCode(), 0);
        const QByteArray said = last.readAll();
        QVERIFY2(said.startsWith("Successfully restored "), said.constData());
        checkExactlyOnce();
        QCOMPARE(looseCount(), m_looseAtStart);
    }

    // Invoices dated over four years and notes, loose in a new folder that has no folders yet.
    void fillForRules(int count)
    {
        m_root = QFile::encodeName(m_temp->path());
        for (int i = 0; i < count; ++i) {
            const bool note = i % 8 == 0;
            const QByteArray path =
                m_root + (note ? "/note " : "/invoice-") + QByteArray::number(i) + (note ? ".txt" : ".pdf");
            FileTree::write(path, "invoice " + QByteArray::number(i) + QByteArray(i % 512, 'x'));
            const qint64 date =
                QDateTime(QDate(2021 + i % 4, 1 + i % 12, 15), QTime(12, 0)).toSecsSinceEpoch();
            const timespec times[2] = {{date, 0}, {date, 0}};
            QVERIFY(::utimensat(AT_FDCWD, path.constData(), times, 0) == 0);
        }
        m_originals = FileTree::byContent(FileTree::snapshot(m_root));
        QCOMPARE(m_originals.size(), count);
    }

    // Every file of the start is there exactly once with its content, under a name the user sees,
    // at any depth.
    void checkEachFileOnceAnywhere()
    {
        const auto snapshot = FileTree::snapshot(m_root);
        QMap<QByteArray, QByteArray> files;
        for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
            QVERIFY2(!isHidden(it.key()) && it.value() != "other", it.key().constData());
            if (it.value() != "folder")
                files.insert(it.key(), it.value());
        }
        const auto now = FileTree::byContent(files);
        QCOMPARE(now.size(), m_originals.size());
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            QVERIFY2(m_originals.contains(it.key()), it.value().front().constData());
            QVERIFY2(it.value().size() == 1, it.value().join(", ").constData());
        }
    }

private slots:
    void init()
    {
        m_temp = std::make_unique<TempFolder>();
        // Each test's runs alone in the journal.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(JournalLocation::defaultPath() + QLatin1String(suffix));
    }

    void cleanup()
    {
        m_mounts.clear();
        m_temp.reset();
    }

    void killedRunsLoseNothingAndALastRunFinishesTheJob()
    {
        fill(fileCount, false);
        Figures figures;
        killRepeatedly(killCount, false, figures);
        qInfo("%d kills survived with every file there once, %d of them while moving %d files", figures.kills,
              figures.midRun, int(m_originals.size()));
    }

    void killedCopiesAcrossFileSystemsLoseNothing()
    {
        if (!MountNamespace::entered())
            QSKIP(qPrintable("No second file system to copy to: " + MountNamespace::unavailableReason()));
        fill(crossDeviceFileCount, true);
        Figures figures;
        killRepeatedly(crossDeviceKillCount, true, figures);
        qInfo("%d kills during copies across file systems, %d of them while moving %d files, left %d "
              "files twice and %d hidden files; after the next start, none",
              figures.kills, figures.midRun, int(m_originals.size()), figures.duplicates,
              figures.hiddenFiles);
    }

    void aKillOverAPlaceholderLeavesNoEmptyFile_data()
    {
        QTest::addColumn<bool>("undo");
        QTest::newRow("sort") << false;
        QTest::newRow("undo") << true;
    }

    // Where the file system has no exclusive rename, an empty file holds the wanted name until the
    // file is renamed over it. A kill in between leaves it; the next start removes it.
    void aKillOverAPlaceholderLeavesNoEmptyFile()
    {
        QFETCH(bool, undo);
        fill(40, false);
        if (undo)
            QVERIFY(runToEnd(false));
        const qint64 runBefore = undo ? 0 : newestRun();
        QProcess child;
        QVERIFY(start(child, true, undo, {QStringLiteral("--die-over-placeholder"), QStringLiteral("5")}));
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const auto leftovers = FileTree::byContent(FileTree::snapshot(m_root));
        QCOMPARE(leftovers.value(FileTree::hash(QByteArray())).size(), 1);
        Figures figures;
        checkAfterKill(false, figures, runBefore);
    }

    void aKilledNestedRunByRulesIsUndoneToTheStart_data()
    {
        QTest::addColumn<int>("move");
        QTest::newRow("first move") << 1;
        QTest::newRow("mid first batch") << 100;
        QTest::newRow("first of second batch") << int(SortRun::batchSize) + 1;
        QTest::newRow("mid second batch") << 300;
    }

    // A run by rules into dated nested folders, killed at one of its moves; the next start accounts
    // for every file, and the undo then puts each back where it was and takes away the folders the
    // run made.
    void aKilledNestedRunByRulesIsUndoneToTheStart()
    {
        QFETCH(int, move);
        fillForRules(360);
        const QMap<QByteArray, QByteArray> before = FileTree::snapshot(m_root);
        TempFolder config;
        const QString rules = config.write(QStringLiteral("rules.toml"), nestedRules);
        QProcess child;
        QVERIFY(start(
            child, true, false,
            {QStringLiteral("--rules"), rules, QStringLiteral("--die-at-move"), QString::number(move)}));
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY(FileTree::exists(m_root + "/Documents/Invoices"));
        recover();
        checkEachFileOnceAnywhere();
        if (QTest::currentTestFailed())
            return;
        checkJournalAgrees(false, 0);
        if (QTest::currentTestFailed())
            return;

        QProcess undo;
        QVERIFY(start(undo, true, true));
        QVERIFY(undo.waitForFinished(120000));
        QCOMPARE(undo.exitCode(), 0);
        const QByteArray said = undo.readAll();
        QVERIFY2(said.startsWith("Successfully restored "), said.constData());
        const QMap<QByteArray, QByteArray> end = FileTree::snapshot(m_root);
        QCOMPARE(QList<QByteArray>(end.keys()), QList<QByteArray>(before.keys()));
        QVERIFY(end == before);
    }

    void aKilledRecursiveRunIsUndoneToTheStart_data()
    {
        QTest::addColumn<bool>("keepStructure");
        QTest::addColumn<int>("move");
        for (const bool keep : {false, true}) {
            const char *how = keep ? "kept structure" : "flattened";
            QTest::addRow("%s, first move", how) << keep << 1;
            QTest::addRow("%s, mid first batch", how) << keep << 90;
            QTest::addRow("%s, mid second batch", how) << keep << int(SortRun::batchSize) + 40;
        }
    }

    // A run through nested subfolders whose files share names, killed at one of its moves: the next
    // start accounts for every file, and the undo puts each back at its own path.
    void aKilledRecursiveRunIsUndoneToTheStart()
    {
        QFETCH(bool, keepStructure);
        QFETCH(int, move);
        m_root = QFile::encodeName(m_temp->path());
        // Twelve folders, two levels deep, each with its own "img 0.jpg" to "img 26.jpg".
        for (int i = 0; i < 320; ++i) {
            const QByteArray trip = "/Trip " + QByteArray::number(i % 4);
            const int day = i % 12 / 4;
            const QByteArray folder = day == 0 ? trip : trip + "/Day " + QByteArray::number(day);
            FileTree::makeFolder(m_root + trip);
            FileTree::makeFolder(m_root + folder);
            FileTree::write(m_root + folder + "/img " + QByteArray::number(i / 12) + ".jpg",
                            "photo " + QByteArray::number(i) + QByteArray(i % 300, 'x'));
        }
        QCOMPARE(FileTree::byContent(FileTree::snapshot(m_root)).size(), 320);
        m_originals = FileTree::byContent(FileTree::snapshot(m_root));
        const QMap<QByteArray, QByteArray> before = FileTree::snapshot(m_root);
        QStringList arguments{QStringLiteral("--recursive"), QStringLiteral("--die-at-move"),
                              QString::number(move)};
        if (keepStructure)
            arguments.append(QStringLiteral("--keep-structure"));
        QProcess child;
        QVERIFY(start(child, true, false, arguments));
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        recover();
        checkEachFileOnceAnywhere();
        if (QTest::currentTestFailed())
            return;
        checkJournalAgrees(false, 0);
        if (QTest::currentTestFailed())
            return;

        QProcess undo;
        QVERIFY(start(undo, true, true));
        QVERIFY(undo.waitForFinished(120000));
        QCOMPARE(undo.exitCode(), 0);
        const QByteArray said = undo.readAll();
        QVERIFY2(said.startsWith("Successfully restored "), said.constData());
        const QMap<QByteArray, QByteArray> end = FileTree::snapshot(m_root);
        QCOMPARE(QList<QByteArray>(end.keys()), QList<QByteArray>(before.keys()));
        QVERIFY(end == before);
    }

    void killedUndosLoseNothing_data()
    {
        QTest::addColumn<bool>("acrossDisks");
        QTest::newRow("same disk") << false;
        QTest::newRow("across disks") << true;
    }

    void killedUndosLoseNothing()
    {
        QFETCH(bool, acrossDisks);
        if (acrossDisks && !MountNamespace::entered())
            QSKIP(qPrintable("No second file system to undo from: " + MountNamespace::unavailableReason()));
        fill(crossDeviceFileCount, acrossDisks);
        Figures figures;
        killUndosRepeatedly(acrossDisks ? undoKillCount * 2 / 3 : undoKillCount, acrossDisks, figures);
        qInfo("%d kills during undos, %d of them while restoring %d files, left %d files twice and %d "
              "hidden files; after the next start, none",
              figures.kills, figures.midRun, int(m_originals.size()), figures.duplicates,
              figures.hiddenFiles);
    }
};

int main(int argc, char **argv)
{
    // Before any thread starts: a threaded process cannot change its namespaces.
    MountNamespace::enter();
    QCoreApplication app(argc, argv);
    TestCrashRecovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_crash_recovery.moc"
