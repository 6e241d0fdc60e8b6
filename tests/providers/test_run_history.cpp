/*
 * Fills a journal directly through Journal, reads it back through a SortingProvider and hands the
 * results to the two list models, whose rows are checked as text and roles. The writing Journal is
 * closed before the provider opens the same path. A second test puts a file there that is no
 * database and expects a missing result with a reason.
 */
#include "providers/run_files_model.h"
#include "providers/run_history_model.h"
#include "providers/sorting_provider.h"
#include "services/journal/journal.h"
#include "services/journal/journal_codec.h"
#include "support/temp_folder.h"

#include <QtTest>
#include <qcoro/qcorotask.h>

namespace {

// Builds a file as it stands before its move, with no outcome set. The inode is what tells the
// files of one run apart by identity; "placed" equals the identity, as for a file renamed without
// being changed.
JournalFile journaled(const QByteArray &name, FileCategory category, quint64 inode)
{
    JournalFile file;
    file.name = name;
    file.category = category;
    file.identity = {2049, inode, 100, 1700000000000000000LL, 0};
    file.placed = file.identity;
    return file;
}

} // namespace

// The history's models: a thousand runs listed newest first with what each moved and failed per
// category, and a run's files with the failures and their reasons first.
class TestRunHistory : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempFolder> m_data;

    QString journalPath() const { return m_data->filePath(QStringLiteral("Tidora/journal.sqlite")); }

    // Run `i` moved two pictures and failed one song; every tenth was automatic.
    static qint64 writeRun(Journal &journal, int i)
    {
        // Runs start one minute apart, so a higher number means a newer run whatever the order of
        // writing.
        const QDateTime started = QDateTime::fromMSecsSinceEpoch(1760000000000 + i * 60000LL, Qt::UTC);
        const std::optional<qint64> run = journal.beginRun(
            QStringLiteral("/home/u/Downloads %1").arg(i),
            i % 10 == 0 ? RunOrigin::windowAutomatic : RunOrigin::windowButton, 3, started, {});
        // 0 stands for a run that could not be begun.
        if (!run)
            return 0;
        std::vector<JournalFile> files{journaled("a.jpg", FileCategory::images, 1),
                                       journaled("b.jpg", FileCategory::images, 2),
                                       journaled("song.mp3", FileCategory::audio, 3)};
        // Follows the order of a real run: begin, intents, outcomes, end. The intents are encoded
        // before the outcomes are filled in below, and both are written under the same run and
        // position 0.
        journal.writeIntents(*run, 0, JournalCodec::encodeIntents(files), 0, 0);
        files[0].outcome = JournalFile::Outcome::moved;
        files[0].destination = "Pictures/a.jpg";
        files[1].outcome = JournalFile::Outcome::moved;
        files[1].destination = "Pictures/b_1.jpg";
        files[2].outcome = JournalFile::Outcome::failed;
        files[2].error = EACCES;
        files[2].reason = QStringLiteral("Permission denied");
        Journal::CategoryCounts counts;
        // The array is indexed by the category's enum value, so the entries set below are found by
        // casting. Categories left at zero must not appear in the listing, which is expected to
        // name Images and then Audio.
        for (std::size_t c = 0; c < counts.size(); ++c)
            counts[c].category = static_cast<FileCategory>(c);
        counts[static_cast<std::size_t>(FileCategory::images)].moved = 2;
        counts[static_cast<std::size_t>(FileCategory::audio)].failed = 1;
        journal.writeOutcomes(*run, 0, JournalCodec::encodeOutcomes(files), counts);
        journal.endRun(*run, JournalRun::State::finished, started.addSecs(1), {}, true);
        return *run;
    }

private slots:
    void init() { m_data = std::make_unique<TempFolder>(); }
    void cleanup() { m_data.reset(); }

    // The journal gets one run more than the model's limit of 1000. The one numbered 5000 is the
    // newest and is undone, so it must head the list while the oldest run drops out.
    void aThousandRunsAreListedNewestFirst()
    {
        // Declared outside the block because the checks further down need the id after the journal
        // has been closed.
        qint64 undone = 0;
        {
            Journal journal(journalPath());
            for (int i = 0; i < RunHistoryModel::maximumRuns; ++i)
                writeRun(journal, i);
            undone = writeRun(journal, 5000);
            QVERIFY(journal.beginUndo(undone, QDateTime::currentDateTimeUtc(), {}));
            QVERIFY(journal.endUndo(undone, QDateTime::currentDateTimeUtc()));
        }
        SortingProvider::Services services;
        services.journalPath = journalPath();
        SortingProvider provider(services);
        // The provider reads asynchronously; waitFor runs the event loop until the answer is
        // there. An empty optional means the read failed, which differs from a list without runs.
        const std::optional<QList<JournalRun>> runs =
            QCoro::waitFor(provider.journalRuns(RunHistoryModel::maximumRuns));
        QVERIFY(runs);
        RunHistoryModel model;
        model.setRuns(*runs);
        QCOMPARE(model.rowCount(), RunHistoryModel::maximumRuns);

        const QString newest = model.data(model.index(0)).toString();
        QVERIFY2(newest.contains("/home/u/Downloads 5000"), qPrintable(newest));
        QVERIFY2(newest.contains("Images: 2 moved · Audio: 0 moved, 1 failed"), qPrintable(newest));
        QVERIFY2(newest.contains("Undone on "), qPrintable(newest));
        // An undone run cannot be undone again; the untouched one in row 1 can.
        QVERIFY(!model.data(model.index(0), RunHistoryModel::canUndoRole).toBool());
        QCOMPARE(model.data(model.index(0), RunHistoryModel::runIdRole).toLongLong(), undone);

        const QString automatic = model.data(model.index(1)).toString();
        QVERIFY2(automatic.contains("Downloads 999") && automatic.contains("Sorted with the Sort button"),
                 qPrintable(automatic));
        QVERIFY(model.data(model.index(1), RunHistoryModel::canUndoRole).toBool());
        // Below the top row, row r shows run 1000 - r: row 1 is run 999, sorted with the button,
        // and row 10 is run 990, a multiple of ten and so automatic.
        QVERIFY(model.data(model.index(10)).toString().contains("Sorted automatically"));
        QCOMPARE(model.rowOf(undone), 0);

        const std::optional<Journal::RunFiles> files = QCoro::waitFor(provider.journalRunFiles(undone));
        QVERIFY(files);
        RunFilesModel filesModel;
        filesModel.setFiles(*files);
        // song.mp3 was written last but comes first because it failed; the two moved files keep
        // their order.
        QCOMPARE(filesModel.rowCount(), 3);
        QCOMPARE(filesModel.data(filesModel.index(0)).toString(),
                 QStringLiteral("song.mp3 not moved: Permission denied"));
        QCOMPARE(filesModel.data(filesModel.index(1)).toString(), QStringLiteral("a.jpg → Pictures/a.jpg"));
        QCOMPARE(filesModel.data(filesModel.index(2)).toString(), QStringLiteral("b.jpg → Pictures/b_1.jpg"));
    }

    void aDamagedJournalSaysWhyUndoIsUnavailable()
    {
        // The folder must exist first, since opening a QFile for writing creates the file but not
        // its parents.
        QDir().mkpath(QFileInfo(journalPath()).absolutePath());
        QFile file(journalPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x5a'));
        // Closing flushes the bytes to disk before the provider opens the file as a database.
        file.close();
        SortingProvider::Services services;
        services.journalPath = journalPath();
        SortingProvider provider(services);
        QVERIFY(!QCoro::waitFor(provider.journalRuns(10)));
        // Asked after the failed read, the call that runs into the damage.
        QVERIFY(provider.journalProblem());
        QVERIFY2(provider.journalProblem()->startsWith("Undo is unavailable: "),
                 qPrintable(*provider.journalProblem()));
    }
};

QTEST_GUILESS_MAIN(TestRunHistory)
#include "test_run_history.moc"
