/*
 * Drives WholePlanWindow over real temporary folders and checks the rows, the category choice, the
 * search and the count it shows. Each test writes its files, waits until a SortingProvider has
 * scanned them, builds the window over that provider and waits for its loaded signal before
 * reading rows. The rows come from window.filter(), so they are what the chosen category and the
 * search text leave together. Both settings last until they are changed, so the steps within a
 * test depend on their order.
 */
#include "providers/sorting_provider.h"
#include "screens/whole_plan_window.h"
#include "support/temp_folder.h"
#include "theme/app_theme.h"
#include "widgets/whole_plan_filter.h"
#include "widgets/whole_plan_model.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The rows the window shows, as "name → where".
QStringList shownRows(const WholePlanWindow &window)
{
    QStringList rows;
    const QAbstractItemModel *model = window.filter();
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, WholePlanModel::fileColumn).data().toString() + QStringLiteral(" → ") +
                    model->index(row, WholePlanModel::destinationColumn).data().toString();
    return rows;
}

// The spy's wait() counts signals that arrive after it starts, so reload() has to finish through
// the event loop and not within the call. QVERIFY returns from the function it stands in, which is
// why this helper and choose() return void.
void openWholePlan(WholePlanWindow &window)
{
    QSignalSpy loaded(&window, &WholePlanWindow::loaded);
    window.reload();
    window.show();
    QVERIFY(loaded.wait(20000));
}

// Picks a category by its exact text. findText() gives -1 for a text that is not in the list, and
// setting that index would clear the choice.
void choose(WholePlanWindow &window, const QString &shown)
{
    const int index = window.category()->findText(shown);
    QVERIFY(index >= 0);
    window.category()->setCurrentIndex(index);
}

} // namespace

class TestWholePlanWindow : public QObject
{
    Q_OBJECT

private slots:
    // QTEST_MAIN has made the application by now, and this runs once before the tests, so every
    // window here is built with the theme in place.
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    // Names taken in a category folder give the numbered names the move will choose, and the
    // folder's other files are listed with why they stay.
    void showsEveryFileUnderTheNameItWillHave()
    {
        TempFolder folder;
        folder.write("dup.jpg");
        folder.write("Pictures/dup.jpg");
        // With dup.jpg and dup_1.jpg both taken in Pictures, the first free name for the new
        // dup.jpg is dup_2.jpg.
        folder.write("Pictures/dup_1.jpg");
        folder.write("report.pdf");
        folder.write("README");
        folder.write(".profile");
        folder.write("film.mkv.part");
        SortingProvider provider;
        provider.setSelectedFolder(folder.path());
        // The window reads the provider's plan, so the scan has to be over before the window is
        // built.
        QTRY_VERIFY(!provider.isScanning());

        WholePlanWindow window(provider);
        openWholePlan(window);
        const QStringList rows = shownRows(window);
        QVERIFY2(rows.contains(QStringLiteral("dup.jpg → Pictures/dup_2.jpg")), qPrintable(rows.join(u'\n')));
        QVERIFY(rows.contains(QStringLiteral("report.pdf → Documents/report.pdf")));
        QVERIFY(rows.contains(QStringLiteral("README → Stays: no extension")));
        QVERIFY(rows.contains(QStringLiteral(".profile → Stays: a hidden file")));
        QVERIFY(rows.contains(QStringLiteral("film.mkv.part → Stays: a download under way")));
        // Seven files were written, but the two already in Pictures get no row: two files move and
        // three stay.
        QCOMPARE(rows.size(), 5);

        choose(window, QStringLiteral("Left in place"));
        QCOMPARE(shownRows(window).size(), 3);
        choose(window, QStringLiteral("Images"));
        QCOMPARE(shownRows(window), QStringList{QStringLiteral("dup.jpg → Pictures/dup_2.jpg")});
        // The category is reset first, because the search works within it: under "Images", "REP"
        // would leave no row. The capitals check that the search ignores case.
        choose(window, QStringLiteral("Every file"));
        window.search()->setText(QStringLiteral("REP"));
        QCOMPARE(shownRows(window), QStringList{QStringLiteral("report.pdf → Documents/report.pdf")});
    }

    // Into subfolders, a file shows by its path and its whole way, with the numbered name a clash
    // across subfolders gives it, and the count says which subfolders were entered.
    void filesOfSubfoldersShowTheirWholeWay()
    {
        TempFolder folder;
        folder.write("img.jpg");
        folder.write("Trip/img.jpg");
        folder.write("Trip/Day 1/notes.txt");
        SortingProvider provider;
        SubfolderOptions options;
        options.include = true;
        // Set before the folder is chosen, so that the first scan already enters the subfolders.
        provider.setSubfolderOptions(options);
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(!provider.isScanning());

        WholePlanWindow window(provider);
        openWholePlan(window);
        QStringList rows = shownRows(window);
        // Sorting takes the window's own row order out of the comparison. Capitals sort before
        // small letters, so "Trip/Day 1" comes before "Trip/img.jpg", and "img.jpg" comes last.
        rows.sort();
        QCOMPARE(rows, (QStringList{"Trip/Day 1/notes.txt → Documents/notes.txt",
                                    "Trip/img.jpg → Pictures/img_1.jpg", "img.jpg → Pictures/img.jpg"}));
        bool counted = false;
        // The count is looked for by its text among all the labels, so it may stand anywhere in
        // the window. The two subfolders are Trip and Trip/Day 1.
        for (const QLabel *label : window.findChildren<QLabel *>())
            counted |= label->text() == QStringLiteral("3 files \u00b7 Subfolders: 2 entered");
        QVERIFY(counted);
    }

    void searchesAndFiltersAPlanOf20000Files()
    {
        TempFolder folder;
        constexpr int files = 20000;
        const char *extensions[] = {".jpg", ".pdf", ".mp3", ".zip"};
        // The number is padded to five digits and the extension follows i % 4: 7 gives "file
        // 00007.zip", since 7 % 4 is 3.
        for (int i = 0; i < files; ++i)
            folder.write(
                QStringLiteral("file %1%2").arg(i, 5, 10, QChar(u'0')).arg(QLatin1String(extensions[i % 4])));
        SortingProvider provider;
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY_WITH_TIMEOUT(!provider.isScanning(), 30000);
        QCOMPARE(provider.previewFiles().size(), files);

        WholePlanWindow window(provider);
        openWholePlan(window);
        QCOMPARE(window.filter()->rowCount(), files);
        choose(window, QStringLiteral("Audio"));
        QCOMPARE(window.filter()->rowCount(), files / 4);
        // Audio files are the 2nd of every four: 00002, 00006, ... and of 1990-1999 two of ten.
        window.search()->setText(QStringLiteral("file 0199"));
        // 1990 % 4 is 2, the index of ".mp3", so 1990, 1994 and 1998 match: three of the ten names
        // with "file 0199". The list is not sorted here, so the row order is checked too.
        QCOMPARE(shownRows(window), (QStringList{QStringLiteral("file 01990.mp3 → Music/file 01990.mp3"),
                                                 QStringLiteral("file 01994.mp3 → Music/file 01994.mp3"),
                                                 QStringLiteral("file 01998.mp3 → Music/file 01998.mp3")}));
        // The search text outlives the change of category, so all ten names from 01990 to 01999
        // show, whatever their extension.
        choose(window, QStringLiteral("Every file"));
        QCOMPARE(window.filter()->rowCount(), 10);
        window.search()->clear();
        QCOMPARE(window.filter()->rowCount(), files);
    }

    // How long the window takes from its creation to showing the rows of 20,000 files.
    void benchmarkOpeningAPlanOf20000Files()
    {
        TempFolder folder;
        for (int i = 0; i < 20000; ++i)
            folder.write(QStringLiteral("photo %1.jpg").arg(i));
        SortingProvider provider;
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY_WITH_TIMEOUT(!provider.isScanning(), 30000);
        // The body may run several times. Writing and scanning the files stay outside it and are
        // not measured; destroying the window at the end of each pass is.
        QBENCHMARK
        {
            WholePlanWindow window(provider);
            openWholePlan(window);
            QCoreApplication::processEvents();
        }
    }
};

QTEST_MAIN(TestWholePlanWindow)
#include "test_whole_plan_window.moc"
