#include "support/file_tree.h"
#include "support/temp_folder.h"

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
#else
constexpr int fileCount = 4000;
constexpr int killCount = 50;
#endif

const QList<QByteArray> categoryFolders = {"Pictures", "Documents", "Videos", "Archives",
                                           "Music",    "Code",      "Others"};
const QList<QByteArray> extensions = {".jpg", ".pdf", ".mp4", ".zip", ".mp3", ".cpp", ".bin", ".PNG", ".txt"};

bool isLoose(const QByteArray &path)
{
    return !path.contains('/') && path.lastIndexOf('.') > 0;
}

} // namespace

// A sort run of a few thousand files in a child process, killed with SIGKILL at random moments again
// and again. After every kill each file must be there exactly once, at its source or in a category
// folder, with its content; a last run to the end must then finish the job.
class TestCrashRecovery : public QObject
{
    Q_OBJECT

    TempFolder m_temp;
    QByteArray m_root;
    QMap<QByteArray, QList<QByteArray>> m_originals;
    QRandomGenerator m_random{20240611};

    // Starts the child on the folder; waits until its sort run is about to start, if asked to.
    bool start(QProcess &child, bool untilSorting)
    {
        child.setProgram(QStringLiteral(TIDORA_CRASH_CHILD));
        child.setArguments({m_temp.path()});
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

    // Every file of the start is there exactly once, with its content, and nothing else is.
    void checkNothingLost()
    {
        const auto snapshot = FileTree::snapshot(m_root);
        for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
            const QByteArray &path = it.key();
            const qsizetype slash = path.indexOf('/');
            QVERIFY2(it.value() != "other", path.constData());
            if (it.value() == "folder")
                QVERIFY2(slash < 0 && categoryFolders.contains(path), path.constData());
            else
                QVERIFY2(slash < 0 || (categoryFolders.contains(path.left(slash)) && !path.contains(".part")),
                         path.constData());
        }
        const auto now = FileTree::byContent(snapshot);
        QCOMPARE(now.size(), m_originals.size());
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            QVERIFY2(m_originals.contains(it.key()), it.value().front().constData());
            QVERIFY2(it.value().size() == 1, it.value().join(", ").constData());
        }
    }

    qsizetype looseCount() const
    {
        qsizetype count = 0;
        for (const QString &name : QDir(m_temp.path()).entryList(QDir::Files | QDir::Hidden))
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
            while (syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(),
                           RENAME_NOREPLACE) != 0) {
                QCOMPARE(errno, EEXIST);
                to = m_root + "/r" + QByteArray::number(++renamed) + '_' + it.key().mid(slash + 1);
            }
        }
    }

private slots:
    void initTestCase()
    {
        m_root = QFile::encodeName(m_temp.path());
        for (const QByteArray &folder : categoryFolders)
            FileTree::makeFolder(m_root + '/' + folder);
        for (int i = 0; i < fileCount; ++i) {
            const QByteArray extension = extensions[i % extensions.size()];
            const QByteArray name = "file " + QByteArray::number(i % (fileCount / 2)) + extension;
            QByteArray content = "content of " + QByteArray::number(i) + ' ';
            content.append(QByteArray(static_cast<qsizetype>(m_random.bounded(2048)), char('a' + i % 26)));
            // One in ten names is already taken in its category folder, so numbered names are made.
            const bool taken = i % 10 == 0;
            const int category = extension == ".PNG" ? 0 : extension == ".txt" ? 1 : i % extensions.size();
            const QByteArray path = taken ? m_root + '/' + categoryFolders[std::min(category, 6)] + '/' + name
                                          : m_root + '/' + name;
            if (!FileTree::exists(path))
                FileTree::write(path, content);
        }
        m_originals = FileTree::byContent(FileTree::snapshot(m_root));
        QVERIFY(m_originals.size() > fileCount / 2);
    }

    void killedRunsLoseNothingAndALastRunFinishesTheJob()
    {
        // One run to the end gives the length of a whole sort run, the span the kills fall in.
        QProcess calibration;
        QVERIFY(start(calibration, true));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(calibration.waitForFinished(120000));
        const qint64 runMicroseconds = std::max<qint64>(clock.nsecsElapsed() / 1000, 1000);
        QCOMPARE(calibration.exitCode(), 0);
        checkNothingLost();
        refill();

        int midRun = 0;
        for (int kill = 0; kill < killCount; ++kill) {
            const qsizetype looseBefore = looseCount();
            // Most kills fall inside the sort run; every fifth one anywhere from the child's start.
            const bool duringSort = kill % 5 != 0;
            QProcess child;
            QVERIFY(start(child, duringSort));
            const qint64 span = duringSort ? runMicroseconds * 6 / 5 : runMicroseconds * 3;
            std::this_thread::sleep_for(std::chrono::microseconds(m_random.bounded(span)));
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(30000));
            checkNothingLost();
            if (QTest::currentTestFailed())
                return;
            const qsizetype looseAfter = looseCount();
            if (looseAfter > 0 && looseAfter < looseBefore)
                ++midRun;
            if (looseAfter < fileCount / 10)
                refill();
        }

        QProcess last;
        QVERIFY(start(last, true));
        QVERIFY(last.waitForFinished(120000));
        QCOMPARE(last.exitCode(), 0);
        QVERIFY(last.readAll().startsWith("Successfully sorted "));
        checkNothingLost();
        QCOMPARE(looseCount(), 0);
        qInfo("%d kills survived with nothing lost, %d of them in the middle of moving %d files", killCount,
              midRun, int(m_originals.size()));
    }
};

QTEST_GUILESS_MAIN(TestCrashRecovery)
#include "test_crash_recovery.moc"
