/*
 * Puts hand-made and real runs through the history window and reads back what it shows. Runs come
 * either from a provider that sorts a temporary folder or from a journal written straight to disk,
 * which lets a test have 18,000 files without creating them. A journal is written in a fixed
 * order, run, intents, outcomes, end, and is closed before a provider opens the same path. The
 * window fills its lists asynchronously, so the tests wait for the expected row count before they
 * read texts, pick a kind or type a search.
 */
#include "providers/run_files_model.h"
#include "providers/run_history_model.h"
#include "providers/sorting_provider.h"
#include "screens/history_window.h"
#include "services/journal/journal.h"
#include "services/journal/journal_codec.h"
#include "support/fault_file_system.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"
#include "theme/app_theme.h"
#include "widgets/run_files_filter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QtTest>
#include <cerrno>
#include <qcoro/qcorotask.h>

namespace {

// Reads column 0 of the narrowed model, the one that follows the kind and the search. The window's
// files() model keeps its full row count, so that one serves for waiting until a run is loaded.
QStringList shownFiles(const HistoryWindow &window)
{
    QStringList rows;
    const QAbstractItemModel *model = window.shownFiles();
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, 0).data().toString();
    return rows;
}

// Finds the entry by its data, since the labels carry counts that differ from run to run. QVERIFY
// returns from this helper alone: after a failure here the calling test still goes on with the old
// kind shown.
void showKind(HistoryWindow &window, RunFilesModel::Kind kind)
{
    const int index = window.fileKind()->findData(kind);
    QVERIFY(index >= 0);
    window.fileKind()->setCurrentIndex(index);
}

// The entry for all files has -1 as its data, which is not a Kind, so showKind() cannot select it.
void showEveryFile(HistoryWindow &window)
{
    window.fileKind()->setCurrentIndex(window.fileKind()->findData(-1));
}

QStringList kindNames(const HistoryWindow &window)
{
    QStringList names;
    for (int i = 0; i < window.fileKind()->count(); ++i)
        names << window.fileKind()->itemText(i);
    return names;
}

// Gives each entry the category that its position stands for. Callers index the result by category
// and add to it, so position and category have to agree.
Journal::CategoryCounts noCounts()
{
    Journal::CategoryCounts counts;
    for (std::size_t c = 0; c < counts.size(); ++c)
        counts[c].category = static_cast<FileCategory>(c);
    return counts;
}

// One journaled run of `files` files named file-0.jpg and on in ~/Downloads: every 1000th failed,
// every 1000th from the 500th in use, every 1000th from the 250th identical to the one before it
// and left in place, and every 1000th from the 750th the same but put in the Trash; the rest moved.
void journalBigRun(const QString &path, int files)
{
    // The journal is local to this function, so it is closed on return, before the caller's
    // provider opens the same file.
    Journal journal(path);
    const std::optional<qint64> run =
        journal.beginRun(QDir::homePath() + QStringLiteral("/Downloads"), RunOrigin::windowButton, files,
                         QDateTime::currentDateTimeUtc(), {});
    QVERIFY(run);
    // The same batch is encoded twice: first as intents, with names, categories and identities,
    // then as outcomes once the second loop has filled those in. The position in the batch is the
    // file's place in the run.
    std::vector<JournalFile> batch(static_cast<std::size_t>(files));
    for (int i = 0; i < files; ++i) {
        JournalFile &file = batch[static_cast<std::size_t>(i)];
        file.name = "file-" + QByteArray::number(i) + ".jpg";
        file.category = FileCategory::images;
        // The second value is i + 1, so no two files in the batch share an identity.
        file.identity = {2049, static_cast<quint64>(i + 1), 100, 1700000000000000000LL, 0};
    }
    // The intents start at position 0, as do the outcomes further down, so both describe the same
    // files.
    QVERIFY(journal.writeIntents(*run, 0, JournalCodec::encodeIntents(batch), 0, 0));
    Journal::CategoryCounts counts = noCounts();
    JournalRun::CategoryCount &images = counts[static_cast<std::size_t>(FileCategory::images)];
    for (int i = 0; i < files; ++i) {
        JournalFile &file = batch[static_cast<std::size_t>(i)];
        const QByteArray before = "Pictures/file-" + QByteArray::number(i - 1) + ".jpg";
        // For 18,000 files each of the four special remainders occurs 18 times, which leaves 18000
        // - 4 * 18 = 17928 moved. The tests' expected texts rest on these numbers, so a changed
        // case here changes them too.
        switch (i % 1000) {
        case 0:
            file.outcome = JournalFile::Outcome::failed;
            file.error = EACCES;
            file.reason = QStringLiteral("Permission denied");
            ++images.failed;
            break;
        case 500:
            file.outcome = JournalFile::Outcome::inUse;
            file.reason = QStringLiteral("in use");
            ++images.inUse;
            break;
        case 250:
            file.outcome = JournalFile::Outcome::identical;
            // The file before number 250 has remainder 249 and was moved, so the path named here
            // is one that the run also recorded as a destination. The same holds for 750 and 749.
            file.identicalTo = before;
            ++images.identical;
            break;
        case 750:
            file.outcome = JournalFile::Outcome::trashed;
            file.identicalTo = before;
            // A place in the Trash is journaled as an absolute path, while a moved file's
            // destination is relative to the sorted folder. The window has to show the first from
            // ~ and the second as it is.
            file.destination = QFile::encodeName(QDir::homePath()) + "/.local/share/Trash/files/" + file.name;
            ++images.trashed;
            break;
        default:
            file.outcome = JournalFile::Outcome::moved;
            file.destination = "Pictures/" + file.name;
            ++images.moved;
        }
    }
    // The counts go in beside the outcomes and are not derived from them here, so the switch has
    // to raise exactly one counter for each file.
    QVERIFY(journal.writeOutcomes(*run, 0, JournalCodec::encodeOutcomes(batch), counts));
    QVERIFY(journal.endRun(*run, JournalRun::State::finished, QDateTime::currentDateTimeUtc(), {}, true));
}

} // namespace

class TestHistoryWindow : public QObject
{
    Q_OBJECT

private slots:
    // The theme is set once, before the first test, so that the row heights measured later are
    // those of the application's own look.
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    // A run with a failure, undone: the history says of it what the status line said, once after
    // the run and once after the undo, and its files are shown by what became of them and searched.
    void aRunReadsAsTheStatusLineSaidItAndItsFilesAreFiltered()
    {
        TempFolder folder;
        for (const char *name : {"a.jpg", "b.pdf", "c.png"})
            folder.write(name);
        auto fileSystem = std::make_shared<FaultFileSystem>();
        // Zero lets the operation go ahead and an errno value makes it fail. Only c.png is
        // refused, so two of the three files are moved.
        fileSystem->onRename = [](const QByteArray &from, const QByteArray &) {
            return from.endsWith("c.png") ? EACCES : 0;
        };
        // Copying fails as well, so a copy cannot take the place of the refused rename and c.png
        // has to count as failed.
        fileSystem->onCopy = [](const QByteArray &, const QByteArray &) {
            return EACCES;
        };
        SortingProvider provider({fileSystem});
        QVERIFY(SortingRuns::scanAndSort(provider, folder.path()));
        const QString sorted = provider.statusMessage();
        QCOMPARE(sorted, QStringLiteral("Sorted 2 files, 1 failed"));
        QCoro::waitFor(provider.undoRun(*provider.lastRunId()));
        // The undo is followed by a scan; the final status line is read only when both are over.
        QTRY_VERIFY(!provider.isUndoing() && !provider.isScanning());
        const QString undone = provider.statusMessage();
        QCOMPARE(undone, QStringLiteral("Successfully restored 2 files!"));

        HistoryWindow window(provider);
        window.show();
        QTRY_VERIFY(window.files()->rowCount() == 3);
        QCOMPARE(window.resultText(), sorted);
        QCOMPARE(window.countsText(), QStringLiteral("Images: 1 moved, 1 failed · Documents: 1 moved"));
        // The row's text holds the sorting result on a line of its own and ends with the undo's
        // result after a colon. The line breaks in the check would catch a result that is repeated
        // or run together with other text.
        const QString row = window.runs()->index(0).data().toString();
        QVERIFY2(row.contains(u'\n' + sorted + u'\n') && row.endsWith(QStringLiteral(": ") + undone),
                 qPrintable(row));
        QCOMPARE(kindNames(window),
                 (QStringList{"Every file (3)", "Failed (1)", "Restored (2)", "Left in place (0)"}));
        QCOMPARE(shownFiles(window).size(), 3);

        showKind(window, RunFilesModel::failed);
        QCOMPARE(shownFiles(window), QStringList{QStringLiteral("c.png not moved: Permission denied")});
        QCOMPARE(window.fileCountText(), QStringLiteral("1 of 3 files"));
        showKind(window, RunFilesModel::restored);
        QCOMPARE(shownFiles(window).size(), 2);
        // The search ignores case and works on top of the chosen kind: of the two restored files
        // one is left.
        window.fileSearch()->setText(QStringLiteral("B.PDF"));
        QCOMPARE(shownFiles(window).size(), 1);
        QVERIFY(shownFiles(window).front().startsWith(QStringLiteral("b.pdf → ")));
        // The search text still stands here, and the kind has no files either. Both have to be
        // reset below before all three rows return.
        showKind(window, RunFilesModel::leftAlone);
        QCOMPARE(shownFiles(window), QStringList());
        showEveryFile(window);
        window.fileSearch()->clear();
        QCOMPARE(shownFiles(window).size(), 3);
        QCOMPARE(window.fileCountText(), QStringLiteral("3 files"));
    }

    // A run of 18,000 files is narrowed to its failures, its files left in place and a search, and
    // back; copies of other files count as the status line counts them, a trashed copy's place in
    // the Trash reads from ~.
    void eighteenThousandFilesAreFilteredAndSearched()
    {
        TempFolder data;
        const QString path = data.filePath(QStringLiteral("journal.sqlite"));
        journalBigRun(path, 18000);
        SortingProvider::Services services;
        services.journalPath = path;
        SortingProvider provider(services);
        HistoryWindow window(provider);
        window.show();
        // The window loads the run in the background, so the wait has a longer limit of 20 seconds
        // for this many rows.
        QTRY_VERIFY_WITH_TIMEOUT(window.files()->rowCount() == 18000, 20000);
        QCOMPARE(window.resultText(),
                 QStringLiteral("Sorted 17928 files, 18 failed, 18 in use left in place, "
                                "18 identical left in place, 18 identical moved to the "
                                "Trash"));
        // Left in place are the 18 files in use and the 18 identical ones that stayed, 36
        // together. The trashed copies are not among them, though they too are identical to
        // another file.
        QCOMPARE(kindNames(window),
                 (QStringList{"Every file (18000)", "Failed (18)", "Restored (0)", "Left in place (36)"}));

        showKind(window, RunFilesModel::failed);
        QCOMPARE(shownFiles(window).size(), 18);
        QCOMPARE(shownFiles(window).front(), QStringLiteral("file-0.jpg not moved: Permission denied"));
        showKind(window, RunFilesModel::leftAlone);
        QCOMPARE(shownFiles(window).size(), 36);
        QVERIFY(shownFiles(window).contains(
            QStringLiteral("file-250.jpg left in place: identical to Pictures/file-249.jpg")));
        QVERIFY(shownFiles(window).contains(QStringLiteral("file-500.jpg left in place: in use")));
        // 17250 has the remainder 250, so it is an identical file left in place and passes the
        // kind that is still chosen.
        window.fileSearch()->setText(QStringLiteral("FILE-17250"));
        QCOMPARE(shownFiles(window).size(), 1);
        showEveryFile(window);
        window.fileSearch()->setText(QStringLiteral("file-1775"));
        // The search matches part of a name: file-1775 itself and file-17750 to file-17759, eleven
        // in all. Number 17750 has the remainder 750 and is the one that went to the Trash.
        QCOMPARE(shownFiles(window),
                 (QStringList{
                     "file-1775.jpg → Pictures/file-1775.jpg",
                     "file-17750.jpg → the Trash (~/.local/share/Trash/files/file-17750.jpg): "
                     "identical to Pictures/file-17749.jpg",
                     "file-17751.jpg → Pictures/file-17751.jpg", "file-17752.jpg → Pictures/file-17752.jpg",
                     "file-17753.jpg → Pictures/file-17753.jpg", "file-17754.jpg → Pictures/file-17754.jpg",
                     "file-17755.jpg → Pictures/file-17755.jpg", "file-17756.jpg → Pictures/file-17756.jpg",
                     "file-17757.jpg → Pictures/file-17757.jpg", "file-17758.jpg → Pictures/file-17758.jpg",
                     "file-17759.jpg → Pictures/file-17759.jpg"}));
        QCOMPARE(window.fileCountText(), QStringLiteral("11 of 18000 files"));
        window.fileSearch()->setText(QStringLiteral("no such file"));
        QCOMPARE(shownFiles(window), QStringList());
        window.fileSearch()->clear();
        QCOMPARE(shownFiles(window).size(), 18000);
    }

    // A long summary wraps to the list's width: the narrower the window, the taller the row, and no
    // part of it is cut.
    void summariesWrapRatherThanBeingCut()
    {
        TempFolder data;
        const QString path = data.filePath(QStringLiteral("journal.sqlite"));
        {
            // The block closes the journal before the provider below opens it.
            Journal journal(path);
            const std::optional<qint64> run =
                journal.beginRun(QStringLiteral("/srv/share"), RunOrigin::windowButton, 7,
                                 QDateTime::currentDateTimeUtc(), {});
            QVERIFY(run);
            std::vector<JournalFile> files(7);
            Journal::CategoryCounts counts = noCounts();
            // One file for each of seven categories, but 4000 moved in each count: the long
            // summary is made from the counts, with no need for 28,000 journaled files.
            for (std::size_t c = 0; c < files.size(); ++c) {
                files[c].name = "f" + QByteArray::number(qulonglong(c));
                files[c].category = static_cast<FileCategory>(c);
                counts[c].moved = 4000;
            }
            QVERIFY(journal.writeIntents(*run, 0, JournalCodec::encodeIntents(files), 0, 0));
            QVERIFY(journal.writeOutcomes(*run, 0, JournalCodec::encodeOutcomes(files), counts));
            QVERIFY(
                journal.endRun(*run, JournalRun::State::finished, QDateTime::currentDateTimeUtc(), {}, true));
        }
        SortingProvider::Services services;
        services.journalPath = path;
        SortingProvider provider(services);
        HistoryWindow window(provider);
        window.show();
        QTRY_COMPARE(window.runs()->rowCount(), 1);
        auto *list = window.findChild<QListView *>();
        QVERIFY(list && list->model() == window.runs());
        const QString counts = window.runs()->index(0).data(RunHistoryModel::countsRole).toString();
        QVERIFY2(counts.endsWith(QStringLiteral("Others: 4000 moved")), qPrintable(counts));

        // The new width reaches the rows only after the resize has been processed and the list
        // laid out again, hence the events and the short wait before the row is measured.
        const auto rowHeight = [&](int windowWidth) {
            window.resize(windowWidth, 640);
            QCoreApplication::processEvents();
            QTest::qWait(20);
            return list->visualRect(window.runs()->index(0)).height();
        };
        const int wide = rowHeight(1800);
        const int narrow = rowHeight(700);
        QVERIFY2(narrow > wide, qPrintable(QStringLiteral("%1 <= %2").arg(narrow).arg(wide)));
        const int lines = QFontMetrics(list->font()).height();
        // Being taller than the wide row could mean a single extra line; six font heights show
        // that the wrapped text really gets its room.
        QVERIFY2(narrow >= 6 * lines, qPrintable(QString::number(narrow)));
    }

    // A folder in the home folder reads as the user knows it.
    void theFolderReadsAsTheUserKnowsIt_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("shown");
        QTest::newRow("in the home folder")
            << QDir::homePath() + QStringLiteral("/Downloads") << "~/Downloads";
        QTest::newRow("the home folder itself") << QDir::homePath() << "~";
        QTest::newRow("elsewhere") << QStringLiteral("/srv/share") << "/srv/share";
        // With /home/me as the home folder this is /home/me2/x. It starts with the same characters
        // but lies outside, so comparing prefixes without regard to the separator would wrongly
        // give ~2/x.
        QTest::newRow("a name that begins like the home folder")
            << QDir::homePath() + QStringLiteral("2/x") << QString(QDir::homePath() + QStringLiteral("2/x"));
    }

    void theFolderReadsAsTheUserKnowsIt()
    {
        QFETCH(QString, folder);
        QFETCH(QString, shown);
        JournalRun run;
        run.folder = folder;
        run.started = QDateTime::currentDateTime();
        // The dash is part of the comparison, so nothing may stand between it and the folder, such
        // as an unshortened part of the path.
        QVERIFY(RunHistoryModel::heading(run).endsWith(QStringLiteral(" — ") + shown));
    }
};

QTEST_MAIN(TestHistoryWindow)
#include "test_history_window.moc"
