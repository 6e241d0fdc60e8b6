#include "providers/sorting_provider.h"
#include "services/files/folder_changes.h"
#include "services/files/inotify_folder_changes.h"
#include "services/notifications/notifier.h"
#include "services/scheduling/folder_watch_job.h"
#include "support/file_tree.h"
#include "support/mount_namespace.h"
#include "support/temp_folder.h"
#include "support/tmpfs_mount.h"

#include <QDir>
#include <QProcess>
#include <QtTest>
#include <qcoro/qcorotask.h>

using namespace std::chrono;

namespace {

class RecordingNotifier : public Notifier
{
public:
    QList<RunNotice> notices;
    QCoro::Task<> notifyRun(RunNotice notice) override
    {
        notices.append(std::move(notice));
        co_return;
    }
};

// Changes the test reports by hand, for what a real folder cannot show on demand: a queue that
// overflowed, with the changes it held lost.
class ScriptedChanges : public FolderChanges
{
public:
    QString watched;
    void watch(const QString &folder) override { watched = folder; }
    void overflow() { emit overflowed(); }
};

// Another program writing into the folder while the test's event loop runs.
class Writer
{
public:
    Writer(const QString &folder, const QString &script)
    {
        m_process.setWorkingDirectory(folder);
        m_process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        QVERIFY(m_process.waitForStarted());
    }
    ~Writer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool ended() const { return m_process.state() == QProcess::NotRunning; }

private:
    QProcess m_process;
};

} // namespace

// Sorting a folder as files arrive: after the changes settle, under the rules of an automatic run,
// on real folders with real writers; journaled runs, files in use, a folder that goes and comes back.
class TestFolderWatchJob : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempFolder> m_data;
    std::unique_ptr<TempFolder> m_top;
    std::shared_ptr<RecordingNotifier> m_notifier;
    std::unique_ptr<SortingProvider> m_provider;

    QString inbox() const { return m_top->filePath(QStringLiteral("In")); }

    std::unique_ptr<FolderWatchJob> watch(const QString &folder,
                                          std::unique_ptr<FolderChanges> changes = nullptr,
                                          milliseconds settle = 150ms)
    {
        m_provider->setSelectedFolder(folder);
        FolderWatchOptions options;
        options.settle = settle;
        options.retry = 500ms;
        auto job = std::make_unique<FolderWatchJob>(
            *m_provider, folder, changes ? std::move(changes) : std::make_unique<InotifyFolderChanges>(),
            options);
        job->start();
        return job;
    }

    bool waitIdle(FolderWatchJob &job, int timeout = 20000)
    {
        return QTest::qWaitFor([&] { return job.isIdle() && !m_provider->isScanning(); }, timeout);
    }

private slots:
    void init()
    {
        m_data = std::make_unique<TempFolder>();
        m_top = std::make_unique<TempFolder>();
        m_top->makeFolder(QStringLiteral("In"));
        m_notifier = std::make_shared<RecordingNotifier>();
        SortingProvider::Services services;
        services.journalPath = m_data->filePath(QStringLiteral("journal.sqlite"));
        services.automaticSorting = false;
        services.notifier = m_notifier;
        m_provider = std::make_unique<SortingProvider>(services);
    }

    void cleanup()
    {
        m_provider.reset();
        m_notifier.reset();
        m_top.reset();
        m_data.reset();
    }

    // What lay there before the watch began is sorted at its start; a file still being written stays
    // until its writer closes it, and then moves whole.
    void aFileWrittenSlowlyMovesWholeOnceClosed()
    {
        m_top->write(QStringLiteral("In/earlier.jpg"));
        auto job = watch(inbox());
        QSignalSpy runs(job.get(), &FolderWatchJob::runFinished);
        QVERIFY(runs.wait());
        QCOMPARE(m_top->list(QStringLiteral("In/Pictures")), QStringList{"earlier.jpg"});

        QList<int> inUse;
        connect(job.get(), &FolderWatchJob::runFinished, this,
                [&] { inUse.append(m_provider->runSummary().inUse); });
        Writer writer(inbox(), QStringLiteral("echo quick > quick.pdf; "
                                              "{ echo a; sleep 1; echo b; sleep 1; echo c; } > slow.txt"));
        QVERIFY(
            QTest::qWaitFor([&] { return m_top->exists(QStringLiteral("In/Documents/quick.pdf")); }, 10000));
        QVERIFY(m_top->exists(QStringLiteral("In/slow.txt")));
        QVERIFY(
            QTest::qWaitFor([&] { return m_top->exists(QStringLiteral("In/Documents/slow.txt")); }, 20000));
        QVERIFY(writer.ended());
        QCOMPARE(m_top->read(QStringLiteral("In/Documents/slow.txt")), QByteArray("a\nb\nc\n"));
        QVERIFY(!inUse.isEmpty() && inUse.front() == 1);
        QVERIFY(waitIdle(*job));
        QCOMPARE(m_top->list(QStringLiteral("In")), (QStringList{"Documents", "Pictures"}));
    }

    // Ten thousand files copied in at once make a few runs, not one per file, and all of them move.
    void aBurstMakesAFewRuns()
    {
        auto job = watch(inbox(), nullptr, 2000ms);
        QVERIFY(waitIdle(*job));
        Writer writer(inbox(),
                      QStringLiteral("i=0; while [ $i -lt 10000 ]; do echo $i > f$i.txt; i=$((i+1)); done"));
        QVERIFY(QTest::qWaitFor([&] { return writer.ended(); }, 60000));
        QVERIFY(QTest::qWaitFor([&] { return m_top->list(QStringLiteral("In")) == QStringList{"Documents"}; },
                                60000));
        QVERIFY(waitIdle(*job));
        QCOMPARE(m_top->list(QStringLiteral("In/Documents")).size(), 10000);
        QVERIFY2(job->runs() >= 1 && job->runs() <= 5, qPrintable(QString::number(job->runs())));
    }

    // The watch follows the path: a folder removed and made again, with its parent or alone, is
    // watched again, and what arrives in it is sorted.
    void aFolderRemovedAndMadeAgainIsWatchedAgain_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::newRow("the folder") << QStringLiteral("In");
        QTest::newRow("its parent too") << QString();
    }

    void aFolderRemovedAndMadeAgainIsWatchedAgain()
    {
        QFETCH(QString, removed);
        const QString parent = m_top->makeFolder(QStringLiteral("Parent"));
        const QString folder = m_top->makeFolder(QStringLiteral("Parent/In"));
        auto job = watch(folder);
        QVERIFY(waitIdle(*job));
        QSignalSpy gone(job.get(), &FolderWatchJob::folderGone);
        QVERIFY(QDir(removed.isEmpty() ? parent : folder).removeRecursively());
        QVERIFY(gone.wait());
        QVERIFY(QDir().mkpath(folder));
        m_top->write(QStringLiteral("Parent/In/back.mp3"));
        QVERIFY(QTest::qWaitFor([&] { return m_top->exists(QStringLiteral("Parent/In/Music/back.mp3")); },
                                10000));
    }

    // A card taken out and put back: the watch takes up the folder on the card again, whether the card
    // is the folder or holds it, without a change on the disk below to tell it.
    void aCardTakenOutAndPutBack_data()
    {
        QTest::addColumn<QString>("mountedAt");
        QTest::newRow("the folder is the card") << QStringLiteral("In");
        QTest::newRow("the card holds the folder") << QStringLiteral("Card");
    }

    void aCardTakenOutAndPutBack()
    {
        if (!MountNamespace::entered())
            QSKIP(qPrintable("No card to take out: " + MountNamespace::unavailableReason()));
        QFETCH(QString, mountedAt);
        const QByteArray mountPoint = QFile::encodeName(m_top->makeFolder(mountedAt));
        const QString folder =
            mountedAt == QStringLiteral("In") ? inbox() : m_top->filePath(QStringLiteral("Card/In"));
        auto card = std::make_unique<TmpfsMount>(mountPoint, 8 << 20);
        QVERIFY2(card->isMounted(), qPrintable(card->error()));
        QVERIFY(QDir().mkpath(folder));
        auto job = watch(folder);
        QVERIFY(waitIdle(*job));

        QSignalSpy gone(job.get(), &FolderWatchJob::folderGone);
        card.reset();
        QVERIFY(gone.wait());
        QVERIFY(waitIdle(*job));
        card = std::make_unique<TmpfsMount>(mountPoint, 8 << 20);
        QVERIFY2(card->isMounted(), qPrintable(card->error()));
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/clip.mp4"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("clip") == 4);
        file.close();
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(folder + QStringLiteral("/Videos/clip.mp4")); },
                                10000));
        job.reset();
    }

    // Changes the system could not queue are lost; the overflow alone brings a scan of the whole
    // folder, and without any report nothing runs.
    void anOverflowIsFollowedByAFullScan()
    {
        auto scripted = std::make_unique<ScriptedChanges>();
        ScriptedChanges &changes = *scripted;
        auto job = watch(inbox(), std::move(scripted), 50ms);
        QCOMPARE(changes.watched, inbox());
        QVERIFY(waitIdle(*job));
        m_top->write(QStringLiteral("In/lost.zip"));
        m_top->write(QStringLiteral("In/also lost.png"));
        QTest::qWait(300);
        QVERIFY(m_top->exists(QStringLiteral("In/lost.zip")));
        QCOMPARE(job->runs(), 0);

        QSignalSpy runs(job.get(), &FolderWatchJob::runFinished);
        changes.overflow();
        QVERIFY(runs.wait());
        QCOMPARE(m_top->list(QStringLiteral("In")), (QStringList{"Archives", "Pictures"}));
    }

    // Each run is journaled and its notice offers its undo; the files the undo puts back stay, while
    // what arrives after them is sorted.
    void theNoticesUndoPutsFilesBackAndTheyStay()
    {
        auto job = watch(inbox());
        QVERIFY(waitIdle(*job));
        m_top->write(QStringLiteral("In/photo.jpg"));
        QSignalSpy runs(job.get(), &FolderWatchJob::runFinished);
        QVERIFY(runs.wait());
        QCOMPARE(m_notifier->notices.size(), 1);
        const RunNotice notice = m_notifier->notices.front();
        QCOMPARE(notice.folder, inbox());
        QCOMPARE(notice.summary, QStringLiteral("Successfully sorted 1 files!"));
        QVERIFY(notice.undoRunId && notice.undoRunId == m_provider->lastRunId());
        const std::optional<QList<JournalRun>> journaled = QCoro::waitFor(m_provider->journalRuns(5));
        QVERIFY(journaled && journaled->size() == 1);
        QCOMPARE(journaled->front().origin, RunOrigin::windowAutomatic);

        QCoro::waitFor(m_provider->undoRun(*notice.undoRunId));
        QVERIFY(QTest::qWaitFor([&] { return m_top->exists(QStringLiteral("In/photo.jpg")); }, 10000));
        QVERIFY(waitIdle(*job));
        m_top->write(QStringLiteral("In/later.jpg"));
        QVERIFY(runs.wait());
        QVERIFY(waitIdle(*job));
        QVERIFY(m_top->exists(QStringLiteral("In/photo.jpg")));
        QCOMPARE(m_top->list(QStringLiteral("In/Pictures")), QStringList{"later.jpg"});
        QCOMPARE(runs.count(), 2);
    }
};

int main(int argc, char **argv)
{
    // Before any thread starts: a threaded process cannot change its namespaces.
    MountNamespace::enter();
    QCoreApplication app(argc, argv);
    TestFolderWatchJob test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_folder_watch_job.moc"
