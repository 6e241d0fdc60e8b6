#include "providers/run_files_model.h"
#include "providers/run_history_model.h"
#include "providers/sorting_provider.h"
#include "screens/history_window.h"
#include "support/fault_file_system.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"
#include "theme/app_theme.h"
#include "widgets/run_files_filter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>
#include <cerrno>
#include <qcoro/qcorotask.h>

namespace {

QStringList shownFiles(const HistoryWindow &window)
{
    QStringList rows;
    const QAbstractItemModel *model = window.shownFiles();
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, 0).data().toString();
    return rows;
}

void showKind(HistoryWindow &window, const QString &kind)
{
    const int index = window.fileKind()->findText(kind);
    QVERIFY(index >= 0);
    window.fileKind()->setCurrentIndex(index);
}

} // namespace

class TestHistoryWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    // A run with a failure, undone: its files can be shown by what became of them and searched.
    void theFilesOfARunAreFilteredAndSearched()
    {
        TempFolder folder;
        for (const char *name : {"a.jpg", "b.pdf", "c.png"})
            folder.write(name);
        auto fileSystem = std::make_shared<FaultFileSystem>();
        fileSystem->onRename = [](const QByteArray &from, const QByteArray &) {
            return from.endsWith("c.png") ? EACCES : 0;
        };
        fileSystem->onCopy = [](const QByteArray &, const QByteArray &) {
            return EACCES;
        };
        SortingProvider provider({fileSystem});
        QVERIFY(SortingRuns::scanAndSort(provider, folder.path()));
        QCOMPARE(provider.statusMessage(), QStringLiteral("Sorted 2 files, 1 failed"));
        QCoro::waitFor(provider.undoRun(*provider.lastRunId()));
        QTRY_VERIFY(!provider.isUndoing() && !provider.isScanning());

        HistoryWindow window(provider);
        QSignalSpy loaded(&window, &HistoryWindow::loaded);
        window.show();
        QTRY_VERIFY(window.files()->rowCount() == 3);
        QCOMPARE(shownFiles(window).size(), 3);

        showKind(window, QStringLiteral("Failed"));
        QCOMPARE(shownFiles(window), QStringList{QStringLiteral("c.png not moved: Permission denied")});
        showKind(window, QStringLiteral("Restored"));
        QCOMPARE(shownFiles(window).size(), 2);
        window.fileSearch()->setText(QStringLiteral("B.PDF"));
        QCOMPARE(shownFiles(window).size(), 1);
        QVERIFY(shownFiles(window).front().startsWith(QStringLiteral("b.pdf → ")));
        showKind(window, QStringLiteral("Left alone"));
        QCOMPARE(shownFiles(window), QStringList());
        showKind(window, QStringLiteral("Every file"));
        window.fileSearch()->clear();
        QCOMPARE(shownFiles(window).size(), 3);
    }

    // A folder in the home folder reads as the user knows it.
    void theFolderReadsAsTheUserKnowsIt_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("shown");
        QTest::newRow("in the home folder")
            << QDir::homePath() + QStringLiteral("/Downloads") << "~/Downloads";
        QTest::newRow("elsewhere") << QStringLiteral("/srv/share") << "/srv/share";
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
        QVERIFY(RunHistoryModel::heading(run).endsWith(QStringLiteral(" — ") + shown));
    }
};

QTEST_MAIN(TestHistoryWindow)
#include "test_history_window.moc"
