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
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

#if defined(TIDORA_SANITIZED)
constexpr int fileCount = 2500;
constexpr int killCount = 40;
constexpr int crossDeviceFileCount = 1000;
constexpr int crossDeviceKillCount = 20;
#else
constexpr int fileCount = 4000;
constexpr int killCount = 50;
constexpr int crossDeviceFileCount = 2000;
constexpr int crossDeviceKillCount = 30;
#endif

const QList<QByteArray> categoryFolders = {"Pictures", "Documents", "Videos", "Archives",
                                           "Music",    "Code",      "Others"};
const QList<QByteArray> extensions = {".jpg", ".pdf", ".mp4", ".zip", ".mp3", ".cpp", ".bin", ".PNG", ".txt"};

bool isLoose(const QByteArray &path)
{
    return !path.contains('/') && path.lastIndexOf('.') > 0;
}

// The hidden name under which a copy is written before it is given its real one.
bool isPartialCopy(const QByteArray &path)
{
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    return name.startsWith(".tidora-") && name.endsWith(".part");
}

struct Figures
{
    int kills = 0;
    int midRun = 0;        // kills after which some files had moved and some had not
    int duplicates = 0;    // files found twice after a kill, whole both times
    int partialCopies = 0; // hidden partial copies left by a kill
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
    }

    // Starts the child on the folder; waits until its sort run is about to start, if asked to.
    bool start(QProcess &child, bool untilSorting)
    {
        child.setProgram(QStringLiteral(TIDORA_CRASH_CHILD));
        child.setArguments({m_temp->path()});
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        if (!child.waitForStarted(30000))
            return false;
        if (!untilSorting)
            return true;
        while (!child.canReadLine()) {
            if (!child.waitForReadyRead(60000))
                return false;
        }
        return child.readLine() == "sorting\n";
    }

    // Every file of the start is there with its content, under a name the user sees, and nothing
    // else is. A move by rename is atomic, so each file is there exactly once; a move by copy can be
    // killed between placing the copy and removing the source, which leaves two whole files and a
    // partial copy under its hidden name.
    void checkNothingLost(bool copies, Figures &figures)
    {
        const auto snapshot = FileTree::snapshot(m_root);
        QMap<QByteArray, QByteArray> visible;
        for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
            const QByteArray &path = it.key();
            const qsizetype slash = path.indexOf('/');
            QVERIFY2(it.value() != "other", path.constData());
            if (it.value() == "folder") {
                QVERIFY2(slash < 0 && categoryFolders.contains(path), path.constData());
                continue;
            }
            QVERIFY2(slash < 0 || categoryFolders.contains(path.left(slash)), path.constData());
            if (isPartialCopy(path)) {
                QVERIFY2(copies && slash > 0, path.constData());
                ++figures.partialCopies;
                FileTree::removeAll(m_root + '/' + path);
                continue;
            }
            visible.insert(path, it.value());
        }
        const auto now = FileTree::byContent(visible);
        QCOMPARE(now.size(), m_originals.size());
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            QVERIFY2(m_originals.contains(it.key()), it.value().front().constData());
            if (it.value().size() == 1)
                continue;
            QVERIFY2(copies && it.value().size() == 2, it.value().join(", ").constData());
            // Counted, then taken back to one, so that the next check starts from the same files.
            ++figures.duplicates;
            const QByteArray &sorted = it.value()[it.value()[0].contains('/') ? 0 : 1];
            FileTree::removeAll(m_root + '/' + sorted);
        }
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
        QProcess calibration;
        QVERIFY(start(calibration, true));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(calibration.waitForFinished(120000));
        const qint64 runMicroseconds = std::max<qint64>(clock.nsecsElapsed() / 1000, 1000);
        QCOMPARE(calibration.exitCode(), 0);
        checkNothingLost(copies, figures);
        refill();

        for (int kill = 0; kill < kills; ++kill) {
            const qsizetype looseBefore = looseCount();
            // Most kills fall inside the sort run; every fifth one anywhere from the child's start.
            const bool duringSort = kill % 5 != 0;
            QProcess child;
            QVERIFY(start(child, duringSort));
            const qint64 span = duringSort ? runMicroseconds * 6 / 5 : runMicroseconds * 3;
            std::this_thread::sleep_for(std::chrono::microseconds(m_random.bounded(span)));
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(30000));
            ++figures.kills;
            checkNothingLost(copies, figures);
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
        QVERIFY(last.readAll().startsWith("Successfully sorted "));
        Figures afterLast;
        checkNothingLost(false, afterLast);
        QCOMPARE(looseCount(), 0);
    }

private slots:
    void init() { m_temp = std::make_unique<TempFolder>(); }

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
        qInfo("%d kills survived with nothing lost or doubled, %d of them while moving %d files",
              figures.kills, figures.midRun, int(m_originals.size()));
    }

    void killedCopiesAcrossFileSystemsLoseNothing()
    {
        if (!MountNamespace::entered())
            QSKIP(qPrintable("No second file system to copy to: " + MountNamespace::unavailableReason()));
        fill(crossDeviceFileCount, true);
        Figures figures;
        killRepeatedly(crossDeviceKillCount, true, figures);
        qInfo("%d kills during copies across file systems survived with nothing lost, %d of them while "
              "moving %d files; %d files were left twice and %d hidden partial copies",
              figures.kills, figures.midRun, int(m_originals.size()), figures.duplicates,
              figures.partialCopies);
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
