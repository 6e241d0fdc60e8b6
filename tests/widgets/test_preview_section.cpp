/*
 * Runs a real SortingProvider over temporary folders and checks what a PreviewSection card shows
 * for each state. The usual path is to write files, build the provider and then the card on top of
 * it, choose a folder, wait for the preview view, and then sort or inspect the rows. Scans and
 * runs finish in their own time, so the tests wait with the QTRY macros before reading the card.
 * File system failures are injected through hooks or made with permission bits, and the opener
 * passed to some cards records paths instead of opening a window.
 */
#include "providers/sorting_provider.h"
#include "support/file_privileges.h"
#include "support/scan_gate.h"
#include "support/temp_folder.h"
#include "support/widget_probe.h"
#include "theme/app_theme.h"
#include "widgets/category_row.h"
#include "widgets/icon_view.h"
#include "widgets/pill.h"
#include "widgets/preview_list_model.h"
#include "widgets/preview_row_delegate.h"
#include "widgets/preview_section.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

using namespace WidgetProbe;

namespace {

// The titles double as names for the views: shownView returns one of them and the tests compare
// against the same constants. A title changed in the card has to be changed here too, or the view
// is no longer recognised.
const QString emptyTitle = QStringLiteral("No files to preview");
const QString scanningText = QStringLiteral("Scanning folder...");
const QString previewTitle = QStringLiteral("Sorting Preview");
const QString resultsTitle = QStringLiteral("Files Sorted by Category");

// Which of the four views the card shows; exactly one of them must be on screen.
QString shownView(PreviewSection &card)
{
    QStringList shown;
    for (const QString &title : {emptyTitle, scanningText, previewTitle, resultsTitle}) {
        if (shows(&card, title))
            shown << title;
    }
    // No match joins to an empty string, and two matches join to something like "No files to
    // preview+Sorting Preview". Neither equals a single title, so the comparison fails and its
    // message names what was on screen.
    return shown.size() == 1 ? shown.first() : shown.join(u'+');
}

QStringList pillTexts(QWidget *root)
{
    QStringList texts;
    const auto pills = root->findChildren<Pill *>();
    for (Pill *pill : pills) {
        // Visibility is asked relative to the root, so pills inside a view that is currently
        // hidden are left out, whether or not the root itself has been shown.
        if (pill->isVisibleTo(root))
            texts << pill->text();
    }
    return texts;
}

} // namespace

// Each test builds its own folder, provider and card, so they share nothing but the theme on the
// application. The card is declared after the provider it refers to and is therefore destroyed
// before it; keep that order when adding tests.
class TestPreviewSection : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, so that the colours read from the widgets later come from a
    // fixed theme.
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    // Walks one card through its whole cycle: empty, scanning, preview, dry run, results, a rescan
    // behind the results, and a new choice of folder. The steps build on each other, since the
    // files moved by the real run decide what the later scans find.
    void followsTheStateThroughScanSortAndANewChoice()
    {
        TempFolder folder;
        folder.write("one.jpg");
        folder.write("two.png");
        folder.write("notes.txt");
        ScanGate gate;
        // The provider gets its file system from the gate, which holds the scan back until open()
        // is called. Without it three small files could be scanned before the scanning view was
        // ever observed.
        SortingProvider provider({gate.fileSystem()});
        PreviewSection card(provider);
        card.resize(700, 600);
        card.show();

        QCOMPARE(shownView(card), emptyTitle);
        QVERIFY(shows(&card, "Select a folder to see sorting preview"));

        provider.setSelectedFolder(folder.path());
        QTRY_COMPARE(shownView(card), scanningText);
        gate.open();
        QTRY_COMPARE(shownView(card), previewTitle);
        QCOMPARE(pillTexts(&card), QStringList{"3 files"});
        // Read out, a row names the folder the file goes into by its own name.
        QStringList readOut;
        auto *list = card.findChild<QListView *>();
        // The accessible text ends in the file size, as in "Moving: a.jpg to the Pictures folder,
        // 5 B". Keeping the part before the first comma leaves the size out of this comparison.
        for (int row = 0; row < list->model()->rowCount(); ++row)
            readOut
                << list->model()->index(row, 0).data(Qt::AccessibleTextRole).toString().section(u',', 0, 0);
        // Sorted because the order of the rows is not what is being checked here.
        readOut.sort();
        QCOMPARE(readOut, (QStringList{"Moving: notes.txt to the Documents folder",
                                       "Moving: one.jpg to the Pictures folder",
                                       "Moving: two.png to the Pictures folder"}));

        // A dry run leaves the plan, and with it the preview.
        provider.sortFiles();
        // The view is expected not to change, so there is nothing on the card to wait for; the end
        // of the run is awaited on the provider instead.
        QTRY_VERIFY(!provider.isSorting());
        QCOMPARE(shownView(card), previewTitle);

        // The provider starts with dry run on, which is why the first sortFiles() moved nothing.
        // From here on the files really move.
        provider.toggleDryRun(false);
        provider.sortFiles();
        QTRY_COMPARE(shownView(card), resultsTitle);
        QVERIFY(shows(&card, "Successfully sorted 3 files!"));
        QVERIFY(shows(&card, "Images"));
        QVERIFY(shows(&card, "Documents"));
        // In the order in which the run first moved a file of each category.
        const CategoryStats &stats = provider.categoryStats();
        // QCOMPARE leaves the test when it fails, so the reads of stats[0] and stats[1] below have
        // their two entries.
        QCOMPARE(stats.size(), 2);
        // The expected counts come from the provider because either category may have been moved
        // first: "2 files" for Images then "1 files" for Documents, or the reverse.
        QCOMPARE(pillTexts(&card), (QStringList{QStringLiteral("%1 files").arg(stats[0].second),
                                                QStringLiteral("%1 files").arg(stats[1].second)}));
        // The two labels may sit in different parents, so their positions are converted to the
        // card's coordinates before they are compared.
        QVERIFY(label(&card, stats[0].first)->mapTo(&card, QPoint()).y() <
                label(&card, stats[1].first)->mapTo(&card, QPoint()).y());

        // Results win over a plan refilled by a scan that came without a new choice of folder.
        folder.write("late.mp3");
        // The three sorted files have left the top of the folder, so this rescan plans late.mp3
        // alone. The plan is then not empty while results still exist, which is the case where the
        // card has to choose between them.
        provider.scanFolder();
        QTRY_VERIFY(!provider.isScanning());
        QCOMPARE(provider.previewFiles().size(), 1);
        // Waiting for the new status on the card itself shows that the card has taken in the
        // rescan, so the view checked next is not one left from before it.
        QTRY_VERIFY(shows(&card, "1 files found"));
        QCOMPARE(shownView(card), resultsTitle);

        // Choosing a folder clears the results, and the plan shows again.
        provider.setSelectedFolder(folder.path());
        QTRY_COMPARE(shownView(card), previewTitle);
        QCOMPARE(pillTexts(&card), QStringList{"1 files"});
    }

    // The plan is made while the file system still works, and the failures are switched on only
    // afterwards. The run therefore starts with one planned file and ends with none moved, which
    // leaves the card neither results nor a preview to show.
    void aRealRunThatMovedNothingShowsTheEmptyView()
    {
        TempFolder folder;
        folder.write("a.jpg");
        auto fileSystem = std::make_shared<FaultFileSystem>();
        SortingProvider provider({fileSystem});
        PreviewSection card(provider);
        card.show();
        provider.setSelectedFolder(folder.path());
        QTRY_COMPARE(shownView(card), previewTitle);

        // A hook returns an error number to make the call fail. Both rename and copy are refused,
        // so a copy cannot stand in for the failed rename.
        fileSystem->onRename = [](const QByteArray &, const QByteArray &) {
            return EACCES;
        };
        fileSystem->onCopy = [](const QByteArray &, const QByteArray &) {
            return EACCES;
        };
        provider.toggleDryRun(false);
        provider.sortFiles();
        QTRY_VERIFY(!provider.isSorting());
        // The first seven characters are "Sorted" and the space after it. That tells a run that
        // finished with failures from "Successfully sorted ..." and from "Error sorting files:
        // ...", without fixing the counts.
        QCOMPARE(provider.statusMessage().left(7), QStringLiteral("Sorted "));
        QTRY_COMPARE(shownView(card), emptyTitle);
        QVERIFY(shows(&card, "No files to sort in this folder"));
    }

    void theEmptyViewSaysWhatHappened_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("hint");
        QTest::newRow("no folder chosen") << "none"
                                          << "Select a folder to see sorting preview";
        QTest::newRow("nothing to sort") << "empty"
                                         << "No files to sort in this folder";
        QTest::newRow("folder gone") << "missing"
                                     << "Folder does not exist";
    }

    // The setup column selects the path: "none" makes no choice at all, "missing" chooses a path
    // that was never created, and "empty" chooses the folder itself. Each must end in the same
    // view with a different hint.
    void theEmptyViewSaysWhatHappened()
    {
        QFETCH(QString, setup);
        QFETCH(QString, hint);
        TempFolder folder;
        // A subfolder is the only thing in the folder. Subfolders are not entered unless the
        // options ask for it, so this still counts as nothing to sort.
        folder.makeFolder("Pictures");
        SortingProvider provider;
        PreviewSection card(provider);
        card.show();
        if (setup != "none") {
            provider.setSelectedFolder(setup == "missing" ? folder.filePath("gone") : folder.path());
            QTRY_VERIFY(!provider.isScanning());
        }
        QTRY_VERIFY(shows(&card, hint));
        QCOMPARE(shownView(card), emptyTitle);
    }

    // A run with failures keeps its banner's text and colour but shows a warning; after a run, the
    // folder and each category's folder open from the card.
    void aPartialFailureWarnsAndTheFoldersOpen()
    {
        TempFolder folder;
        folder.write("a.jpg");
        folder.write("b.pdf");
        auto fileSystem = std::make_shared<FaultFileSystem>();
        SortingProvider provider({fileSystem});
        QStringList opened;
        // Takes the place of the file manager: it notes the path it is asked to open, and
        // returning true tells the card that the folder was opened. The list is captured by
        // reference and declared before the card, so it outlives the callback.
        PreviewSection card(provider, [&](const QString &path, const QStringList &) {
            opened << path;
            return true;
        });
        card.resize(700, 600);
        card.show();
        provider.setSelectedFolder(folder.path());
        QTRY_COMPARE(shownView(card), previewTitle);

        // Only b.pdf is refused. Returning 0 lets the rename of a.jpg go ahead, which gives one
        // file sorted and one failed.
        fileSystem->onRename = [](const QByteArray &from, const QByteArray &) {
            return from.endsWith("b.pdf") ? EACCES : 0;
        };
        fileSystem->onCopy = [](const QByteArray &, const QByteArray &) {
            return EACCES;
        };
        provider.toggleDryRun(false);
        provider.sortFiles();
        QTRY_COMPARE(shownView(card), resultsTitle);
        QLabel *banner = label(&card, "Sorted 1 files, 1 failed");
        // The pointer is checked before its colour and parent are read, because label() may find
        // no such text.
        QVERIFY(banner && banner->isVisible());
        QCOMPARE(textColor(banner), QColor(AppTheme::success));
        // The icon is found through the banner's parent because the two are siblings. The pointer
        // is read again after the second run at the end, so the card has to update this icon
        // rather than replace it.
        auto *icon = banner->parentWidget()->findChild<IconView *>();
        QCOMPARE(icon->iconName(), QStringLiteral("warning"));

        const auto rows = card.findChildren<CategoryRow *>();
        // There is a row for Images only; the category of b.pdf has none because its single file
        // never moved.
        QCOMPARE(rows.size(), 1);
        // The folder by its own name, not the category's.
        QCOMPARE(rows.front()->toolTip(), QStringLiteral("Open the Pictures folder"));
        // The row is activated once with the mouse and once with Return, so the Pictures path is
        // expected twice in the list of opened folders.
        QTest::mouseClick(rows.front(), Qt::LeftButton);
        rows.front()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(rows.front(), Qt::Key_Return);
        QPushButton *open = nullptr;
        for (QPushButton *candidate : card.findChildren<QPushButton *>()) {
            if (candidate->text() == QStringLiteral("Open folder"))
                open = candidate;
        }
        QVERIFY(open && open->isVisible());
        QTest::mouseClick(open, Qt::LeftButton);
        const QString pictures = folder.path() + QStringLiteral("/Pictures");
        QCOMPARE(opened, (QStringList{pictures, pictures, folder.path()}));

        // A run without failures shows the check again.
        folder.write("c.png");
        // b.pdf is still in the folder after its failed move, so together with c.png the next run
        // sorts two files. The copy hook still refuses, which does not matter once renames
        // succeed.
        fileSystem->onRename = nullptr;
        provider.setSelectedFolder(folder.path());
        QTRY_COMPARE(shownView(card), previewTitle);
        provider.sortFiles();
        QTRY_VERIFY(shows(&card, "Successfully sorted 2 files!"));
        QCOMPARE(icon->iconName(), QStringLiteral("check_circle"));
    }

    // A real folder that cannot be written: the card names it beside each file that could not go
    // there, and a run by a timer says that it was automatic.
    void theFailuresNameTheFolderThatCannotBeWritten()
    {
        // Permission bits do not hold back a privileged user such as root, so the read-only folder
        // below would be written after all. The guard is declared first and lasts for the whole
        // test.
        WithoutFilePrivileges unprivileged;
        TempFolder folder;
        folder.write("a.jpg");
        folder.write("b.pdf");
        const QString pictures = folder.makeFolder("Pictures");
        // Read and execute without write lets the owner list and enter Pictures but create nothing
        // in it. So a.jpg fails there for real, with the system's own error text, while b.pdf
        // still reaches Documents.
        QVERIFY(QFile::setPermissions(pictures, QFile::ReadOwner | QFile::ExeOwner));
        SortingProvider provider;
        PreviewSection card(provider);
        card.resize(700, 600);
        card.show();
        provider.setSelectedFolder(folder.path());
        QTRY_COMPARE(shownView(card), previewTitle);
        provider.toggleDryRun(false);
        // The origin handed over with the run is what the card's sentence about an automatic run
        // depends on; the other tests pass none.
        provider.sortFiles(RunOrigin::windowAutomatic);
        QTRY_COMPARE(shownView(card), resultsTitle);
        QVERIFY(shows(&card, "a.jpg not moved: the Pictures folder cannot be written (Permission denied)"));
        QVERIFY(shows(&card, "Tidora sorted this folder by itself. Undo puts the files back."));
        QCOMPARE(
            label(&card, "Sorted 1 files, 1 failed")->parentWidget()->findChild<IconView *>()->iconName(),
            QStringLiteral("warning"));
        QVERIFY(QFile::setPermissions(pictures, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // "Show the moved files" asks for them selected, by the names they got; when no file manager
    // answers, the card says so and where the folder is.
    void theMovedFilesShowSelectedOrTheCardSaysWhyNot()
    {
        TempFolder folder;
        folder.write("a.jpg");
        // Occupies the name a.jpg in the destination. The moved file becomes a_1.jpg, and the
        // selection has to use that name, not the one from the plan.
        folder.write("Pictures/a.jpg");
        folder.write("b.pdf");
        SortingProvider provider;
        QStringList selected;
        // Returning false tells the card that nothing opened, which brings up the message checked
        // at the end. The files asked for are still recorded first.
        PreviewSection card(provider, [&](const QString &, const QStringList &files) {
            selected = files;
            return false;
        });
        card.resize(700, 600);
        card.show();
        provider.setSelectedFolder(folder.path());
        QTRY_COMPARE(shownView(card), previewTitle);
        provider.toggleDryRun(false);
        provider.sortFiles();
        QTRY_COMPARE(shownView(card), resultsTitle);
        QPushButton *show = card.findChild<QPushButton *>(QStringLiteral("showMoved"));
        QVERIFY(show && show->isVisible());
        QTest::mouseClick(show, Qt::LeftButton);
        selected.sort();
        QCOMPARE(selected,
                 (QStringList{folder.filePath("Documents/b.pdf"), folder.filePath("Pictures/a_1.jpg")}));
        const QString name = QFileInfo(folder.path()).fileName();
        QVERIFY(shows(&card, QStringLiteral("No file manager answered, so %1 could not be shown. It is at %2")
                                 .arg(name, folder.path())));
    }

    // Long names lose their middle, so that the extension stays, and show whole in the tooltip.
    void longNamesAreCutInTheMiddle()
    {
        TempFolder folder;
        const QString name = QStringLiteral(
            "A very long file name that goes on and on so that its row has to cut it somewhere.docx");
        folder.write(name);
        SortingProvider provider;
        PreviewSection card(provider);
        // Narrower than in the other tests, so that the long name cannot fit into its row.
        card.resize(500, 600);
        card.show();
        // The rectangle of a row is read below, and it is only meaningful once the window is on
        // screen and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        provider.setSelectedFolder(folder.path());
        QTRY_COMPARE(shownView(card), previewTitle);

        auto *list = card.findChild<QListView *>();
        const QModelIndex row = list->model()->index(0, 0);
        // Built by hand the way a view prepares it for its delegate, with the list's font and the
        // row's real rectangle. The cut name can then be asked for as text instead of being read
        // from pixels.
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = list->visualRect(row);
        const QString shown = PreviewRowDelegate::shownName(option, name);
        // The character 0x2026 is the ellipsis. Finding it while both the start and the extension
        // survive shows that the cut was made in between.
        QVERIFY2(shown.contains(QChar(0x2026)) && shown.endsWith(".docx") && shown.startsWith("A very"),
                 qPrintable(shown));

        const QPoint at = option.rect.center();
        // Item views handle tooltips on their viewport, so the event goes there, with the position
        // in viewport and in screen coordinates. Sending it directly avoids waiting for a real
        // hover.
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), name);
        QToolTip::hideText();
    }

    void listsAtMostTwentyRowsAndCountsTheRest_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("more");
        // 20 and 21 sit on either side of the limit: 20 files fill the list with no extra line,
        // and 21 leave 21 - 20 = 1 to count. An empty text means that the line must be absent.
        QTest::newRow("20") << 20 << 20 << QString();
        QTest::newRow("21") << 21 << 20 << QStringLiteral("... and 1 more files");
        QTest::newRow("57") << 57 << 20 << QStringLiteral("... and 37 more files");
        QTest::newRow("3") << 3 << 3 << QString();
    }

    void listsAtMostTwentyRowsAndCountsTheRest()
    {
        QFETCH(int, files);
        QFETCH(int, rows);
        QFETCH(QString, more);
        TempFolder folder;
        for (int i = 0; i < files; ++i)
            folder.write(QStringLiteral("file%1.txt").arg(i));
        SortingProvider provider;
        PreviewSection card(provider);
        card.resize(700, 900);
        card.show();
        provider.setSelectedFolder(folder.path());
        QTRY_COMPARE(shownView(card), previewTitle);

        auto *list = card.findChild<QListView *>();
        QCOMPARE(list->model()->rowCount(), rows);
        // The pill counts the whole plan and not the rows: with 57 files it says "57 files" above
        // 20 rows.
        QCOMPARE(pillTexts(&card), QStringList{QStringLiteral("%1 files").arg(files)});
        QCOMPARE(list->model()->index(0, 0).data().toString(), provider.previewFiles().first().fileName());
        // Together with the first row this checks that the list holds the beginning of the plan in
        // the plan's own order.
        QCOMPARE(list->model()->index(rows - 1, 0).data().toString(),
                 provider.previewFiles().at(rows - 1).fileName());
        QStringList moreLines;
        const auto buttons = card.findChildren<QPushButton *>();
        for (QPushButton *button : buttons) {
            if (button->isVisibleTo(&card) && button->text().startsWith(QStringLiteral("... and")))
                moreLines << button->text();
        }
        // A list holding one empty string differs from an empty list, so the case without an extra
        // line needs its own expected value.
        QCOMPARE(moreLines, more.isEmpty() ? QStringList() : QStringList{more});
    }

    // A rule's destination shows as the folder it will be, and the card counts what the rules leave;
    // the built-in table's files keep their category's name.
    void rowsShowTheRulesDestinationsAndCountWhatTheyLeave()
    {
        // The rules file lives in a folder of its own, so that it does not turn up in the scan as
        // a file to sort.
        TempFolder config;
        const QString rules = config.write(QStringLiteral("rules.toml"), R"([[rule]]
name = "Invoices by year"
names = ["invoice-*.pdf"]
destination = "Documents/Invoices/{modified:yyyy}"

[[rule]]
name = "Leave screenshots"
names = ["Screenshot*"]
action = "leave"
)");
        TempFolder folder;
        const QString invoice = folder.write(QStringLiteral("invoice-3.pdf"));
        QFile file(invoice);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The year in the destination is taken from this time, giving Documents/Invoices/2026.
        // Noon on a day in March stays in the same year in any time zone.
        QVERIFY(
            file.setFileTime(QDateTime(QDate(2026, 3, 1), QTime(12, 0)), QFileDevice::FileModificationTime));
        file.close();
        folder.write(QStringLiteral("Screenshot 1.png"));
        folder.write(QStringLiteral("Screenshot 2.png"));
        folder.write(QStringLiteral("notes.txt"));
        SortingProvider::Services services;
        services.rulesFile = rules;
        SortingProvider provider(services);
        PreviewSection card(provider);
        card.resize(700, 900);
        card.show();
        provider.setSelectedFolder(folder.path());
        QTRY_COMPARE(shownView(card), previewTitle);

        QStringList shown;
        auto *list = card.findChild<QListView *>();
        for (int row = 0; row < list->model()->rowCount(); ++row)
            shown << list->model()->index(row, 0).data(PreviewListModel::categoryNameRole).toString();
        shown.sort();
        // Four files give two rows: the invoice under its rule's folder and notes.txt under its
        // category. The two screenshots are missing here and appear in the count below.
        QCOMPARE(shown,
                 (QStringList{QStringLiteral("Documents"), QStringLiteral("Documents/Invoices/2026")}));
        auto *left = card.findChild<QLabel *>(QStringLiteral("leftByRules"));
        QVERIFY(left->isVisibleTo(&card));
        QCOMPARE(left->text(), QStringLiteral("2 left in place by your rules"));
    }

    // Into subfolders, each row names its file by its path and where it goes, and a line counts the
    // folders entered and skipped; without, there is no such line.
    void rowsOfSubfoldersShowTheirPathsAndTheFoldersCount()
    {
        TempFolder folder;
        folder.write(QStringLiteral("Trip/img.jpg"));
        // Serves as the folder that is skipped, while Trip is the one that is entered.
        folder.write(QStringLiteral(".git/x.jpg"));
        folder.write(QStringLiteral("a.jpg"));
        SortingProvider provider;
        PreviewSection card(provider);
        card.resize(700, 900);
        card.show();
        provider.setSelectedFolder(folder.path());
        QTRY_COMPARE(shownView(card), previewTitle);
        auto *counts = card.findChild<QLabel *>(QStringLiteral("subfolders"));
        QVERIFY(!counts->isVisibleTo(&card));

        SubfolderOptions options;
        options.include = true;
        options.keepStructure = true;
        provider.setSubfolderOptions(options);
        // The plan already holds a.jpg from the first scan, so "not scanning" alone could pass
        // before the new scan begins. Requiring two files waits for the plan made with the new
        // options.
        QTRY_VERIFY(!provider.isScanning() && provider.previewFiles().size() == 2);
        QTRY_VERIFY(counts->isVisibleTo(&card));
        QCOMPARE(counts->text(),
                 QStringLiteral("Subfolders: 1 entered, 1 skipped (version control, build or system: 1)"));
        QStringList shown;
        auto *list = card.findChild<QListView *>();
        for (int row = 0; row < list->model()->rowCount(); ++row)
            shown << list->model()->index(row, 0).data(Qt::AccessibleTextRole).toString();
        shown.sort();
        // Keeping the structure puts Trip below the category's folder, hence Pictures/Trip. The
        // sizes match the lengths of the names given to write(): 12 characters for Trip/img.jpg
        // and 5 for a.jpg.
        QCOMPARE(shown, (QStringList{"Moving: Trip/img.jpg to the Pictures/Trip folder, 12 B",
                                     "Moving: a.jpg to the Pictures folder, 5 B"}));
    }

    // Every row of the card is on screen at once, with no scrolling of the list's own, and the line
    // that counts the rest asks for the whole plan.
    void theRowsShowWithoutAScrollOfTheirOwnAndTheRestOpensTheWholePlan()
    {
        TempFolder folder;
        for (int i = 0; i < 57; ++i)
            folder.write(QStringLiteral("file%1.txt").arg(i, 2, 10, QChar(u'0')));
        SortingProvider provider;
        PreviewSection card(provider);
        card.resize(700, 900);
        card.show();
        provider.setSelectedFolder(folder.path());
        QTRY_COMPARE(shownView(card), previewTitle);

        auto *list = card.findChild<QListView *>();
        const QRect viewport = list->viewport()->rect();
        QVERIFY(viewport.contains(list->visualRect(list->model()->index(0, 0))));
        // Index 19 is the last of the twenty rows. With the first and the last inside the viewport
        // and a scroll maximum of 0, nothing in between can be out of sight.
        QVERIFY(viewport.contains(list->visualRect(list->model()->index(19, 0))));
        QCOMPARE(list->verticalScrollBar()->maximum(), 0);

        // The card only announces the request through this signal, so the test counts emissions:
        // one click, one request.
        QSignalSpy asked(&card, &PreviewSection::wholePlanRequested);
        QPushButton *more = nullptr;
        for (QPushButton *candidate : card.findChildren<QPushButton *>()) {
            if (candidate->text() == QStringLiteral("... and 37 more files"))
                more = candidate;
        }
        QVERIFY(more && more->isVisible());
        QTest::mouseClick(more, Qt::LeftButton);
        QCOMPARE(asked.count(), 1);
    }
};

QTEST_MAIN(TestPreviewSection)
#include "test_preview_section.moc"
