#include "services/files/posix_file_system.h"
#include "services/journal/journal.h"
#include "services/journal/journal_codec.h"
#include "services/journal/journal_lock.h"
#include "services/journal/journal_recovery.h"
#include "services/journal/journal_time.h"
#include "services/system_clock.h"
#include "support/temp_folder.h"

#include <QtTest>
#include <sys/stat.h>

namespace {

// Every name in the folder, hidden ones too.
QStringList allNames(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

// What the next start does with the runs its predecessors left unfinished, on real files: a run
// whose program still runs is not touched, and a batch cut short leaves nothing of Tidora's behind.
class TestJournalRecovery : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempFolder> m_temp;
    std::unique_ptr<Journal> m_journal;
    QString m_folder;
    qint64 m_run = 0;

    // A sort of photo.jpg into Pictures whose batch was begun, owned by the program holding `owner`.
    void beginSort(const QString &owner)
    {
        m_folder = m_temp->makeFolder(QStringLiteral("folder"));
        m_temp->makeFolder(QStringLiteral("folder/Pictures"));
        const QByteArray photo =
            QFile::encodeName(m_temp->write(QStringLiteral("folder/photo.jpg"), "photo"));
        struct stat st;
        QCOMPARE(stat(photo.constData(), &st), 0);
        JournalFile file;
        file.name = "photo.jpg";
        file.category = FileCategory::images;
        file.identity = PosixFileSystem::identityOf(st);
        file.placed = file.identity;
        const std::optional<qint64> run =
            m_journal->beginRun(m_folder, RunOrigin::commandLine, 1, QDateTime::currentDateTimeUtc(), owner);
        QVERIFY2(run, qPrintable(m_journal->lastError()));
        m_run = *run;
        QVERIFY(m_journal->writeIntents(m_run, 0, JournalCodec::encodeIntents(std::span(&file, 1)), 0,
                                        JournalTime::nowNs()));
    }

    std::optional<QList<qint64>> recoverAll()
    {
        PosixFileSystem fileSystem;
        SystemClock clock;
        return JournalRecovery(*m_journal, fileSystem, clock).recoverAll();
    }

    Journal::RunFiles runFiles()
    {
        std::optional<Journal::RunFiles> files = m_journal->runFiles(m_run);
        if (!files)
            qFatal("cannot read run: %s", qPrintable(m_journal->lastError()));
        return std::move(*files);
    }

private slots:
    void init()
    {
        m_temp = std::make_unique<TempFolder>();
        m_journal = std::make_unique<Journal>(m_temp->filePath(QStringLiteral("data/journal.sqlite")));
    }

    void cleanup()
    {
        m_journal.reset();
        m_temp.reset();
    }

    // A second Tidora that starts while a run moves its files would otherwise settle the live run's
    // batch under it, end the run as interrupted, and leave its undo short of what the run moves next.
    void aRunWhoseProgramStillHoldsItsLockIsLeftAlone()
    {
        std::unique_ptr<JournalLock> live = JournalLock::take(m_journal->path());
        QVERIFY(live);
        beginSort(live->token());
        // The live run is in the middle of its move.
        QVERIFY(QFile::rename(m_folder + "/photo.jpg", m_folder + "/Pictures/photo.jpg"));

        QVERIFY(recoverAll());
        Journal::RunFiles files = runFiles();
        QCOMPARE(files.run.state, JournalRun::State::running);
        QVERIFY(JournalRecovery::hasOpenBatch(files));
        QCOMPARE(files.files.front().outcome, JournalFile::Outcome::pending);

        // Once its program has ended, the run is the next start's to settle.
        live.reset();
        QVERIFY(recoverAll());
        files = runFiles();
        QCOMPARE(files.run.state, JournalRun::State::interrupted);
        QVERIFY(!JournalRecovery::hasOpenBatch(files));
        QCOMPARE(files.files.front().outcome, JournalFile::Outcome::moved);
        QCOMPARE(files.files.front().destination, QByteArray("Pictures/photo.jpg"));
    }

    void theHiddenCopyOfABatchCutShortGoes_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::newRow("as this version names it") << QStringLiteral(".tidora-k3x.p");
        QTest::newRow("as older versions named it")
            << QStringLiteral(".tidora-0123456789abcdef0123456789abcdef.part");
    }

    // Where a copy cannot be made without a name (FAT, sshfs, NFS), a kill in the middle of a copy
    // leaves it under a hidden one: the next start removes it, or every such kill leaves one more.
    void theHiddenCopyOfABatchCutShortGoes()
    {
        QFETCH(QString, copy);
        beginSort(QUuid::createUuid().toString(QUuid::WithoutBraces));
        m_temp->write("folder/Pictures/" + copy, "pho");

        QVERIFY(recoverAll());
        QCOMPARE(allNames(m_folder + "/Pictures"), QStringList());
        QCOMPARE(allNames(m_folder), (QStringList{"Pictures", "photo.jpg"}));
        QCOMPARE(m_temp->read(QStringLiteral("folder/photo.jpg")), "photo");
        const Journal::RunFiles files = runFiles();
        QVERIFY(!JournalRecovery::hasOpenBatch(files));
        QCOMPARE(files.files.front().outcome, JournalFile::Outcome::notReached);
    }
};

QTEST_GUILESS_MAIN(TestJournalRecovery)

#include "test_journal_recovery.moc"
