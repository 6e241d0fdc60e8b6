#include "services/files/posix_file_system.h"
#include "services/journal/journal.h"
#include "services/journal/journal_location.h"
#include "services/journal/journal_recovery.h"
#include "services/system_clock.h"
#include "support/file_tree.h"
#include "support/temp_folder.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr qint64 killBudgetMs = 40'000;
#if defined(TIDORA_SANITIZED)
constexpr int fileCount = 300;
constexpr int killCount = 10;
#else
constexpr int fileCount = 600;
constexpr int killCount = 20;
#endif

QByteArray homeTrash()
{
    return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                             QStringLiteral("/Trash"));
}

QList<QByteArray> namesIn(const QByteArray &folder)
{
    QList<QByteArray> names;
    for (const QString &name : QDir(QFile::decodeName(folder)).entryList(QDir::Files | QDir::Hidden))
        names.append(QFile::encodeName(name));
    return names;
}

// The Path= and DeletionDate= keys of a .trashinfo file, as the Trash specification writes them.
struct TrashInfo
{
    QByteArray path; // decoded
    bool dated = false;
};

std::optional<TrashInfo> readInfo(const QByteArray &file)
{
    const QList<QByteArray> lines = FileTree::read(file).split('\n');
    if (lines.value(0) != "[Trash Info]")
        return std::nullopt;
    static const QRegularExpression date(
        QStringLiteral("^DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"));
    TrashInfo info;
    for (const QByteArray &line : lines) {
        if (line.startsWith("Path="))
            info.path = QByteArray::fromPercentEncoding(line.mid(5));
        info.dated = info.dated || date.match(QString::fromLatin1(line)).hasMatch();
    }
    if (info.path.isEmpty() || !info.dated)
        return std::nullopt;
    return info;
}

} // namespace

// Sort runs that put identical files in the Trash, killed with SIGKILL in a child process just
// before and just after a rename into the Trash (the .trashinfo written, the journal not yet) and
// at random moments. After each kill and the next start's recovery, the Trash holds to its
// specification (every .trashinfo names a file there and where it came from, every file there has
// one), every file of the start is in the folder or in the Trash, the copies' originals are where
// they were, and an undo, or a restore as a file manager's Trash does it, gives back the folder of
// the start.
class TestTrashKills : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempFolder> m_temp;
    QByteArray m_root;
    QMap<QByteArray, QByteArray> m_start;
    QRandomGenerator m_random{20270103};

    // A third of the files are copies of the file at their destination, a third differ from the
    // file there and a third are new; one in twenty has a second download beside it.
    void fill()
    {
        m_root = QFile::encodeName(m_temp->path());
        FileTree::makeFolder(m_root + "/Documents");
        for (int i = 0; i < fileCount; ++i) {
            const QByteArray n = QByteArray::number(i);
            const QByteArray content = "document " + n + QByteArray(i % 700, 'd');
            switch (i % 3) {
            case 0:
                FileTree::write(m_root + "/Documents/doc " + n + ".pdf", content);
                FileTree::write(m_root + "/doc " + n + ".pdf", content);
                break;
            case 1:
                FileTree::write(m_root + "/Documents/doc " + n + ".pdf", content);
                FileTree::write(m_root + "/doc " + n + ".pdf", "draft of " + content);
                break;
            default:
                FileTree::write(m_root + "/photo " + n + ".jpg", "photo " + content);
            }
            if (i % 20 == 0) {
                FileTree::write(m_root + "/notes " + n + ".txt", "notes " + content);
                FileTree::write(m_root + "/notes " + n + " (1).txt", "notes " + content);
            }
        }
        m_start = FileTree::snapshot(m_root);
    }

    bool start(QProcess &child, bool undo, QStringList arguments = {})
    {
        child.setProgram(QStringLiteral(TIDORA_CRASH_CHILD));
        arguments << (undo ? QStringList{QStringLiteral("--undo")}
                           : QStringList{QStringLiteral("--identical"), QStringLiteral("trash")});
        child.setArguments(arguments << m_temp->path());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        if (!child.waitForStarted(30000))
            return false;
        while (!child.canReadLine()) {
            if (!child.waitForReadyRead(60000))
                return false;
        }
        return child.readLine() == (undo ? "undoing\n" : "sorting\n");
    }

    void recover()
    {
        Journal journal(JournalLocation::defaultPath());
        PosixFileSystem fileSystem;
        SystemClock clock;
        JournalRecovery recovery(journal, fileSystem, clock);
        QVERIFY2(recovery.recoverAll(), qPrintable(journal.lastError()));
        journal.close();
    }

    // The Trash by its specification, and every file of the start still somewhere, once.
    void checkSettled()
    {
        const QByteArray trash = homeTrash();
        QMap<QByteArray, QByteArray> everywhere;
        for (const QByteArray &name : namesIn(trash + "/info")) {
            QVERIFY2(name.endsWith(".trashinfo"), name.constData());
            const QByteArray file = name.chopped(10);
            QVERIFY2(FileTree::exists(trash + "/files/" + file), ("points nowhere: " + name).constData());
            const std::optional<TrashInfo> info = readInfo(trash + "/info/" + name);
            QVERIFY2(info, name.constData());
            QVERIFY2(info->path.startsWith(m_root + '/') && !info->path.mid(m_root.size() + 1).contains('/'),
                     info->path.constData());
        }
        for (const QByteArray &name : namesIn(trash + "/files")) {
            QVERIFY2(FileTree::exists(trash + "/info/" + name + ".trashinfo"),
                     ("without its .trashinfo: " + name).constData());
            everywhere.insert("Trash/" + name, FileTree::hash(FileTree::read(trash + "/files/" + name)));
        }
        const QMap<QByteArray, QByteArray> now = FileTree::snapshot(m_root);
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            QVERIFY2(!it.key().contains(".tidora-") && it.value() != "other", it.key().constData());
            if (it.value() != "folder")
                everywhere.insert(it.key(), it.value());
        }
        // What a copy was the same as never moves.
        for (auto it = m_start.cbegin(); it != m_start.cend(); ++it) {
            if (it.key().startsWith("Documents/"))
                QVERIFY2(now.value(it.key()) == it.value(), it.key().constData());
        }
        const auto before = FileTree::byContent(m_start);
        const auto after = FileTree::byContent(everywhere);
        QCOMPARE(after.size(), before.size());
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(after.value(it.key()).size() == it.value().size(), it.value().front().constData());
    }

    // The journal's newest run knows where each file it put in the Trash is.
    void checkJournal()
    {
        Journal journal(JournalLocation::defaultPath());
        const std::optional<QList<JournalRun>> runs = journal.runs(1);
        QVERIFY2(runs, qPrintable(journal.lastError()));
        if (runs->isEmpty())
            return;
        const std::optional<Journal::RunFiles> run = journal.runFiles(runs->front().id);
        QVERIFY2(run, qPrintable(journal.lastError()));
        for (const JournalFile &file : run->files) {
            QVERIFY(file.outcome != JournalFile::Outcome::pending);
            QVERIFY2(file.outcome != JournalFile::Outcome::sourceMissing, file.name.constData());
            struct stat st;
            // A kill before the next run began leaves the last one, undone, the newest.
            if (file.outcome == JournalFile::Outcome::trashed && file.undo == JournalFile::UndoOutcome::none)
                QVERIFY2(::lstat(file.destination.constData(), &st) == 0 && st.st_ino == file.placed.inode,
                         file.destination.constData());
        }
        journal.close();
    }

    // What a file manager's "Restore" does: each file back to its Path=, its .trashinfo removed.
    void restoreBySpecification()
    {
        const QByteArray trash = homeTrash();
        for (const QByteArray &name : namesIn(trash + "/info")) {
            const std::optional<TrashInfo> info = readInfo(trash + "/info/" + name);
            QVERIFY(info && !FileTree::exists(info->path));
            QCOMPARE(std::rename((trash + "/files/" + name.chopped(10)).constData(), info->path.constData()),
                     0);
            QCOMPARE(std::remove((trash + "/info/" + name).constData()), 0);
        }
    }

    // After a kill: the recovery, the checks, then back to the start by an undo (after a restore
    // as a file manager does it, when asked), the Trash empty again.
    void settleAndGoBack(bool bySpecification)
    {
        recover();
        if (QTest::currentTestFailed())
            return;
        checkSettled();
        if (QTest::currentTestFailed())
            return;
        checkJournal();
        if (QTest::currentTestFailed())
            return;
        if (bySpecification)
            restoreBySpecification();
        QProcess undo;
        QVERIFY(start(undo, true));
        QVERIFY(undo.waitForFinished(120000));
        QCOMPARE(undo.exitCode(), 0);
        const QMap<QByteArray, QByteArray> now = FileTree::snapshot(m_root);
        QCOMPARE(QList<QByteArray>(now.keys()), QList<QByteArray>(m_start.keys()));
        QVERIFY(now == m_start);
        QCOMPARE(namesIn(homeTrash() + "/files"), QList<QByteArray>());
        QCOMPARE(namesIn(homeTrash() + "/info"), QList<QByteArray>());
    }

private slots:
    void init()
    {
        m_temp = std::make_unique<TempFolder>();
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(JournalLocation::defaultPath() + QLatin1String(suffix));
        QDir(QFile::decodeName(homeTrash())).removeRecursively();
        fill();
    }

    void cleanup() { m_temp.reset(); }

    void aKillAroundARenameIntoTheTrashIsSettled_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("rename");
        QTest::addColumn<bool>("bySpecification");
        // The copies of the destination's files, and the second downloads.
        constexpr int copies = fileCount / 3 + fileCount / 20;
        for (const int rename : {1, 40, copies / 2, copies - 1}) {
            QTest::addRow("before rename %d", rename) << "--die-trashing" << rename << (rename % 2 == 0);
            QTest::addRow("after rename %d", rename) << "--die-trashed" << rename << (rename % 2 != 0);
        }
    }

    void aKillAroundARenameIntoTheTrashIsSettled()
    {
        QFETCH(QString, option);
        QFETCH(int, rename);
        QFETCH(bool, bySpecification);
        QProcess child;
        QVERIFY(start(child, false, {option, QString::number(rename)}));
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QList<QByteArray> infos = namesIn(homeTrash() + "/info");
        QCOMPARE(infos.size(), rename);
        QCOMPARE(namesIn(homeTrash() + "/files").size(), option == "--die-trashed" ? rename : rename - 1);
        settleAndGoBack(bySpecification);
    }

    void killsAtRandomMomentsAreSettled()
    {
        QProcess whole;
        QElapsedTimer clock;
        QVERIFY(start(whole, false));
        clock.start();
        QVERIFY(whole.waitForFinished(120000));
        const qint64 runMicroseconds = std::max<qint64>(clock.nsecsElapsed() / 1000, 1000);
        QVERIFY2(whole.readAll().contains("identical moved to the Trash"), "no copy was trashed");
        settleAndGoBack(false);

        QElapsedTimer budget;
        budget.start();
        int kills = 0;
        for (; kills < killCount && budget.elapsed() < killBudgetMs; ++kills) {
            QProcess child;
            QVERIFY(start(child, false));
            std::this_thread::sleep_for(std::chrono::microseconds(m_random.bounded(runMicroseconds * 6 / 5)));
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(30000));
            settleAndGoBack(kills % 2 == 1);
            if (QTest::currentTestFailed())
                return;
        }
        qInfo("%d kills settled, each undone to the start", kills);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestTrashKills test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_trash_kills.moc"
