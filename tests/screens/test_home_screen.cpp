/*
 * Drives the main window as a user would, with mouse, keyboard and drops, and checks the
 * provider's state together with what is drawn. Each test builds a provider, a scripted dialog and
 * a recording opener, then hands them to the screen by reference, so they are declared before it
 * and outlive it. Choosing a folder starts a scan in the background, and the Sort button becomes
 * enabled when the plan is ready, which is the signal most tests wait for. Sorting starts as a dry
 * run unless that is switched off first.
 */
#include "providers/run_files_model.h"
#include "providers/sorting_provider.h"
#include "screens/folder_dialog.h"
#include "screens/folder_opener.h"
#include "screens/history_window.h"
#include "screens/home_screen.h"
#include "screens/rules_window.h"
#include "services/files/file_name_codec.h"
#include "services/files/recent_folders.h"
#include "services/settings/settings_preferences_store.h"
#include "support/fault_file_system.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"
#include "support/widget_probe.h"
#include "theme/app_theme.h"
#include "widgets/action_buttons.h"
#include "widgets/app_header.h"
#include "widgets/category_row.h"
#include "widgets/drop_down.h"
#include "widgets/elided_label.h"
#include "widgets/folder_selector.h"
#include "widgets/path_field.h"
#include "widgets/preview_section.h"
#include "widgets/rule_preview_model.h"
#include "widgets/status_bar.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QtTest>
#include <cmath>
#include <sys/stat.h>
#include <thread>

using namespace WidgetProbe;

namespace {

// Answers the dialog with the next of the given replies; nothing means the user cancelled.
class ScriptedFolderDialog : public FolderDialog
{
public:
    // Taken from the front, one for each opening. An empty list and a stored nullopt both mean
    // cancelled, so a test has to list replies only up to the last one that matters.
    QList<std::optional<QString>> replies;
    int opened = 0;
    // Where the dialog was asked to open, one entry for each opening, in order.
    QStringList startFolders;

    std::optional<QString> chooseFolder(QWidget *, const QString &startFolder) override
    {
        ++opened;
        startFolders << startFolder;
        return replies.isEmpty() ? std::nullopt : replies.takeFirst();
    }
};

// Shows nothing; the test chooses the notices' actions itself.
class SilentNotifier : public Notifier
{
public:
    // Finishes at once without reporting an action; a test emits the notifier's signal itself when
    // it wants one.
    QCoro::Task<> notifyRun(RunNotice) override { co_return; }
};

class RecordingOpener : public FolderOpener
{
public:
    QStringList opened;

    // Reports success, so the screen behaves as if a file manager had opened, while the test can
    // read the paths in the order they were asked for.
    bool open(const QString &folder) override
    {
        opened << folder;
        return true;
    }
};

// Auto-sort on, at each start only, in a settings file in the folder: the frequency drop-down shows
// and nothing runs while the test looks.
SortingProvider::Services autoSortAtStart(TempFolder &folder)
{
    // The settings file lies in the very folder that the callers then choose, so it is one of the
    // files there beside those that the test writes.
    folder.write("settings.ini", "[General]\nauto_sort_enabled=true\nauto_sort_frequency=onLogin\n");
    SortingProvider::Services services;
    services.preferences = std::make_shared<SettingsPreferencesStore>(folder.filePath("settings.ini"));
    return services;
}

// WCAG's contrast ratio of two opaque colours.
double contrast(const QColor &a, const QColor &b)
{
    // Undoes the sRGB curve for each channel and weighs the results by how bright the eye finds
    // them. White gives 1 and black 0.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter and the ratio
    // is at least 1. Black on white gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How many pixels of the widget change by at least 3:1 when it takes the focus from the keyboard,
// as drawn over what lies behind it.
int pixelsTheFocusChanges(QWidget *widget)
{
    // Grabs the parent within the widget's bounds, so that translucent parts are blended with
    // their real background. Whatever is drawn outside those bounds is not counted.
    const auto seen = [widget] {
        return widget->parentWidget()->grab(widget->geometry()).toImage();
    };
    // The focus is taken away first: a widget that already had it would look the same in both
    // pictures and count no change.
    widget->clearFocus();
    QApplication::processEvents();
    const QImage before = seen();
    // The Tab reason matters, since a control may show its focus only when it came from the
    // keyboard.
    widget->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage after = seen();
    int changed = 0;
    // Pixels are compared place by place, so the widget must keep its position and size while the
    // focus changes.
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (contrast(before.pixelColor(x, y), after.pixelColor(x, y)) >= 3.0)
                ++changed;
        }
    }
    return changed;
}

class PaintCounter : public QObject
{
public:
    int count = 0;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Returning false passes the event on, so the widget is painted as usual while it is
        // counted.
        return false;
    }
};

// Compares the whole text, mnemonic ampersand included, and returns the first match or nullptr.
// Most callers use the result unchecked, so the text has to be exactly the button's.
QPushButton *button(QWidget *root, const QString &text)
{
    const auto buttons = root->findChildren<QPushButton *>();
    for (QPushButton *candidate : buttons) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

} // namespace

class TestHomeScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    // A folder the user sorted joins the desktop's recently used ones; a preview does not.
    void aSortedFolderIsListedAmongTheDesktopsRecentOnes()
    {
        TempFolder data;
        TempFolder folder;
        folder.write("a.jpg");
        // Set before the provider and the screen exist, so that the list of recent folders is
        // written into the test's own folder and not into the user's.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        screen.show();
        const RecentFolders recent(data.filePath("recently-used.xbel"));
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(button(&screen, "Sort")->isEnabled());

        QTest::mouseClick(button(&screen, "Sort"), Qt::LeftButton);
        // The first click is a dry run, the provider's default. The test waits for its end and for
        // the button to come back before it looks for the file, so a late write would not be
        // missed.
        QTRY_VERIFY(provider.statusMessage().startsWith(u"Dry run completed"));
        QTRY_VERIFY(button(&screen, "Sort")->isEnabled());
        QVERIFY(!data.exists("recently-used.xbel"));
        provider.toggleDryRun(false);
        QTest::mouseClick(button(&screen, "Sort"), Qt::LeftButton);
        QTRY_VERIFY2(provider.sortCompleted(), qPrintable(provider.statusMessage()));
        QCOMPARE(recent.folders(), QStringList{folder.path()});
        // Later tests must not find the variable pointing to a folder that is removed with this
        // test.
        qunsetenv("XDG_DATA_HOME");
    }

    void cancellingTheDialogChangesNothing()
    {
        TempFolder folder;
        folder.write("a.jpg");
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        // The first opening chooses the folder, the second is cancelled.
        dialog.replies = {folder.path(), std::nullopt};
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        screen.resize(900, 800);
        screen.show();

        QTest::mouseClick(button(&screen, "Browse"), Qt::LeftButton);
        QTRY_VERIFY(shows(&screen, "Sorting Preview"));
        QCOMPARE(provider.selectedFolder(), std::optional<QString>(folder.path()));

        // Attached after the first choice has settled, so it counts only what the cancelled dialog
        // causes.
        QSignalSpy announcements(&provider, &SortingProvider::changed);
        QTest::mouseClick(button(&screen, "Browse"), Qt::LeftButton);
        QCOMPARE(dialog.opened, 2);
        // Gives queued work a chance to run; a count of zero taken straight after the click would
        // say little.
        QTest::qWait(20);
        QCOMPARE(announcements.count(), 0);
        QCOMPARE(provider.selectedFolder(), std::optional<QString>(folder.path()));
        QCOMPARE(provider.statusMessage(), QStringLiteral("1 files found"));
        QVERIFY(shows(&screen, "Sorting Preview"));
        QCOMPARE(screen.findChild<FolderSelector *>()->pathField()->text(), folder.path());
    }

    void choosingTheSameFolderAgainClearsTheResultsAndScansAnew()
    {
        TempFolder folder;
        folder.write("a.jpg");
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        dialog.replies = {folder.path(), folder.path()};
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        screen.resize(900, 800);
        screen.show();

        QTest::mouseClick(button(&screen, "Browse"), Qt::LeftButton);
        QTRY_VERIFY(button(&screen, "Sort")->isEnabled());
        // The boxes come in the order of creation, and the second is the dry run. The next line
        // checks this, since another box added before it would shift the position.
        QTest::mouseClick(screen.findChildren<QCheckBox *>().at(1), Qt::LeftButton);
        QVERIFY(!provider.isDryRun());
        QTest::mouseClick(button(&screen, "Sort"), Qt::LeftButton);
        QTRY_VERIFY(shows(&screen, "Files Sorted by Category"));
        QVERIFY(folder.exists("Pictures/a.jpg"));

        folder.write("b.pdf");
        QTest::mouseClick(button(&screen, "Browse"), Qt::LeftButton);
        // Checked without waiting: the old results have to be gone as soon as the folder is
        // chosen, not when the new scan is done.
        QVERIFY(!provider.sortCompleted());
        QTRY_VERIFY(shows(&screen, "Sorting Preview"));
        QVERIFY(!shows(&screen, "Files Sorted by Category"));
        // a.jpg now lies in Pictures, and subfolders are not included, so b.pdf is the one file
        // left to plan.
        QCOMPARE(provider.previewFiles().size(), 1);
    }

    void theColumnIs700WideAndCentredOrFillsANarrowWindow()
    {
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        screen.resize(1000, 1400);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));

        auto *area = screen.findChild<QScrollArea *>();
        const auto *selector = screen.findChild<FolderSelector *>();
        QTRY_COMPARE(selector->width(), 700);
        // With a viewport 1000 wide the column starts at (1000 - 700) / 2 = 150.
        QTRY_COMPARE(selector->mapTo(area->viewport(), QPoint()).x(), (area->viewport()->width() - 700) / 2);
        QCOMPARE(screen.findChild<ActionButtons *>()->width(), 700);

        screen.resize(600, 1400);
        // Below the full width a margin of 24 stays on either side: a viewport 600 wide leaves 552
        // for the column.
        QTRY_COMPARE(selector->width(), area->viewport()->width() - 48);
        QCOMPARE(selector->mapTo(area->viewport(), QPoint()).x(), 24);
        QCOMPARE(screen.findChild<PreviewSection *>()->width(), selector->width());
    }

    // The other cards keep the column's 700; the preview card takes what the window has beyond
    // its default width of 900, up to 1200, centred, and its rows widen with it.
    void aWideWindowGivesThePreviewTheRoom()
    {
        TempFolder folder;
        folder.write("a.jpg");
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        screen.show();
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(shows(&screen, "Sorting Preview"));
        auto *area = screen.findChild<QScrollArea *>();
        const auto *preview = screen.findChild<PreviewSection *>();
        const auto *list = preview->findChild<QListView *>();
        // The preview is 700 wide plus what the window has beyond 900. A window of 1000 gives 800
        // and one of 1400 gives 1200; at 1800 the sum would be 1600, and the limit of 1200 holds.
        const struct
        {
            int window, preview;
        } widths[] = {{900, 700}, {1000, 800}, {1400, 1200}, {1800, 1200}};
        int listMargins = 0;
        for (const auto &width : widths) {
            screen.resize(width.window, 900);
            QTRY_COMPARE(preview->width(), width.preview);
            QCOMPARE(preview->mapTo(area->viewport(), QPoint()).x(),
                     (area->viewport()->width() - width.preview) / 2);
            for (QWidget *card : {static_cast<QWidget *>(screen.findChild<FolderSelector *>()),
                                  static_cast<QWidget *>(screen.findChild<ActionButtons *>())})
                QCOMPARE(card->width(), 700);
            // Measured once, at the first width, and then expected to stay the same. From the
            // second width on, the check below shows that the list takes up all the added room.
            if (!listMargins)
                listMargins = width.preview - list->width();
            QCOMPARE(list->width(), width.preview - listMargins);
        }
    }

    // The page scrolls only when its content is taller than the window: not on the start screen
    // at the default size, nor for a short plan in a tall window.
    void noScrollBarWhereTheContentFits()
    {
        TempFolder few;
        few.write("a.jpg");
        few.write("b.pdf");
        TempFolder many;
        for (int i = 0; i < 30; ++i)
            many.write(QStringLiteral("f%1.txt").arg(i));
        // An empty folder stands for the start screen, where nothing has been chosen.
        const struct
        {
            const char *what;
            QString folder;
            QSize window;
            bool scrolls;
        } cases[] = {{"start screen, default size", QString(), {900, 860}, false},
                     {"start screen, wide", QString(), {1400, 860}, false},
                     {"short plan, tall window", few.path(), {900, 1000}, false},
                     {"long plan", many.path(), {900, 860}, true}};
        // Each case has its own provider and screen, so neither a chosen folder nor a scroll range
        // carries over to the next.
        for (const auto &c : cases) {
            SortingProvider provider;
            ScriptedFolderDialog dialog;
            RecordingOpener opener;
            HomeScreen screen(provider, dialog, opener);
            screen.resize(c.window);
            screen.show();
            QVERIFY(QTest::qWaitForWindowExposed(&screen));
            if (!c.folder.isEmpty()) {
                provider.setSelectedFolder(c.folder);
                QTRY_VERIFY(shows(&screen, "Sorting Preview"));
            }
            // The bar's range is settled by a layout that may still be pending when the preview
            // first shows.
            QTest::qWait(20);
            const QScrollBar *bar = screen.findChild<QScrollArea *>()->verticalScrollBar();
            QVERIFY2(bar->isVisible() == c.scrolls, c.what);
            // The range is checked beside the visibility: a hidden bar with a range above zero
            // would mean content that is cut off with no sign of it.
            QVERIFY2((bar->maximum() > 0) == c.scrolls, c.what);
        }
    }

    void onlyTheMiddleScrolls()
    {
        TempFolder folder;
        for (int i = 0; i < 30; ++i)
            folder.write(QStringLiteral("f%1.txt").arg(i));
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        // Low enough that thirty files cannot fit, so that there is something to scroll.
        screen.resize(900, 600);
        screen.show();
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(shows(&screen, "Sorting Preview"));

        auto *area = screen.findChild<QScrollArea *>();
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
        // Both places are noted before the page is scrolled to its end and compared afterwards.
        const QRect header = screen.findChild<AppHeader *>()->geometry();
        const QRect status = screen.findChild<StatusBar *>()->geometry();
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QCOMPARE(screen.findChild<AppHeader *>()->geometry(), header);
        QCOMPARE(screen.findChild<StatusBar *>()->geometry(), status);
        QCOMPARE(header.top(), 0);
        // QRect's bottom() is the last row inside the rectangle, one less than top plus height,
        // hence the - 1.
        QCOMPARE(status.bottom(), screen.height() - 1);
    }

    void everyControlIsReachedWithTabAndNamed()
    {
        TempFolder folder;
        folder.write("a.jpg");
        // With auto-sort already on, its frequency and its background option are shown and have to
        // be reachable as well.
        SortingProvider provider(autoSortAtStart(folder));
        ScriptedFolderDialog dialog;
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        screen.resize(900, 800);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(button(&screen, "Sort")->isEnabled());
        QTRY_VERIFY(shows(&screen, "Frequency:"));

        QWidget *first = button(&screen, "Browse");
        first->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), first);
        QList<QWidget *> reached{first};
        // Ends when the focus is back at "Browse". The limit of 20 keeps a control that holds on
        // to the focus from hanging the test.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == first)
                break;
            reached << QApplication::focusWidget();
            // A box reached with Tab shows a ring in the accent blue around it.
            if (auto *box = qobject_cast<QCheckBox *>(QApplication::focusWidget())) {
                const QImage drawn = box->grab().toImage();
                QStyleOptionButton option;
                option.initFrom(box);
                const QRect indicator =
                    box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
                // Looks one pixel in from the indicator's left edge, halfway down, where the ring
                // runs. A grey has equal red and blue and gives a difference of 0, so more than 60
                // means a clear blue.
                const QColor ring = drawn.pixelColor(indicator.left() + 1, indicator.center().y());
                QVERIFY2(ring.blue() - ring.red() > 60, qPrintable(ring.name()));
            }
        }
        // The names that assistive technology reads out: the one given, or the control's own text.
        QStringList names;
        for (QWidget *widget : reached) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(accessible);
            names << (widget->accessibleName().isEmpty() ? accessible->text(QAccessible::Name)
                                                         : widget->accessibleName());
        }
        // Starts at "Browse", so the path field, which stands before it in the window, comes last.
        // Comparing whole lists finds a missing control, one reached twice and a changed order
        // alike.
        const QStringList expected{"Browse",
                                   "Use Smart Presets",
                                   "Your Rules\u2026",
                                   "Dry Run (Preview Only)",
                                   "Identical files",
                                   "Include subfolders",
                                   "Enable Auto-Sort",
                                   "Auto-sort frequency",
                                   "Keep sorting when Tidora is closed",
                                   "Sort",
                                   "Sorting preview",
                                   "History",
                                   "About",
                                   "Folder to sort"};
        QCOMPARE(names, expected);
        // The window is a frame to assistive technology, not a filler.
        QCOMPARE(QAccessible::queryAccessibleInterface(&screen)->role(), QAccessible::Window);
    }

    void aLongSortRunRepaintsTheStatusAFewTimesNotOncePerFile()
    {
        TempFolder folder;
        const int files = 3000;
        for (int i = 0; i < files; ++i)
            folder.write(QStringLiteral("f%1.txt").arg(i), "x");
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY_WITH_TIMEOUT(button(&screen, "Sort")->isEnabled(), 20000);

        auto *status = screen.findChild<StatusBar *>()->findChild<ElidedLabel *>();
        // Attached when the scan is over, so the paints of scanning are not counted. It is
        // declared after the screen and so goes first; Qt drops a destroyed event filter by
        // itself.
        PaintCounter paints;
        status->installEventFilter(&paints);
        provider.toggleDryRun(false);
        QTest::mouseClick(button(&screen, "Sort"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shows(&screen, "Files Sorted by Category"), 60000);
        // The label may shorten what it draws, so the full text is compared.
        QCOMPARE(status->fullText(), QStringLiteral("Successfully sorted 3000 files!"));
        qInfo("the status was repainted %d times for %d files", paints.count, files);
        // Fewer than 3000 / 20 = 150 paints are allowed. At least one is asked for, because zero
        // would mean that the filter watched a widget that is never drawn.
        QVERIFY2(paints.count > 0 && paints.count < files / 20, qPrintable(QString::number(paints.count)));
    }

    void spaceOnBrowseOpensTheDialog()
    {
        TempFolder folder;
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        dialog.replies = {folder.path()};
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        screen.show();
        QTest::keyClick(button(&screen, "Browse"), Qt::Key_Space);
        // The dialog is run within the key press, so its effects can be checked with no wait.
        QCOMPARE(dialog.opened, 1);
        QCOMPARE(provider.selectedFolder(), std::optional<QString>(folder.path()));
    }

    // Choose, untick dry run, sort and open the results, with the keyboard alone. The focus stays
    // where the user left it, and the dialog opens at home first and then at the folder chosen.
    void theWholeWindowWorksWithTheKeyboard()
    {
        TempFolder folder;
        folder.write("a.jpg");
        folder.write("b.txt");
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        // The second opening, near the end, is cancelled; it serves to read where the dialog
        // starts, and the chosen folder stays.
        dialog.replies = {folder.path(), std::nullopt};
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        screen.resize(900, 800);
        screen.show();
        // Focus and shortcuts work only in the active window, so being exposed is not enough here.
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        const auto focused = [] {
            return QApplication::focusWidget();
        };
        // Sends the key to whatever has the focus at that moment, so one wrong step makes the
        // checks that follow fail.
        const auto press = [&](Qt::Key key) {
            QTest::keyClick(focused(), key);
        };

        QTest::keyClick(&screen, Qt::Key_Tab);
        QCOMPARE(focused(), screen.findChild<FolderSelector *>()->pathField());
        press(Qt::Key_Tab);
        QCOMPARE(focused(), button(&screen, "Browse"));
        press(Qt::Key_Return);
        QCOMPARE(dialog.startFolders, QStringList{QDir::homePath()});
        QTRY_VERIFY(button(&screen, "Sort")->isEnabled());
        QCOMPARE(focused(), button(&screen, "Browse"));

        // Three steps lead past "Use Smart Presets" and "Your Rules…" to the dry run box.
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        QCOMPARE(qobject_cast<QCheckBox *>(focused())->text(), QStringLiteral("Dry Run (Preview Only)"));
        press(Qt::Key_Space);
        QVERIFY(!provider.isDryRun());
        // Four steps: identical files, subfolders, auto-sort, then Sort. Auto-sort is off here, so
        // its frequency and background option are not in the way.
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), button(&screen, "Sort"));
        // Keeps the button itself, to check later that the same one still has the focus when the
        // results have replaced the preview.
        QPushButton *sort = button(&screen, "Sort");
        press(Qt::Key_Return);
        QVERIFY(provider.isSorting());
        QTRY_VERIFY(shows(&screen, "Files Sorted by Category"));
        QCOMPARE(focused(), sort);

        // The results: "Undo", each category's row, then "Open folder".
        press(Qt::Key_Tab);
        QCOMPARE(focused(), button(&screen, "Undo"));
        press(Qt::Key_Tab);
        // Two files of different categories were sorted, so there are two rows. They are opened
        // with Return and with Space, to try both keys.
        QVERIFY(qobject_cast<CategoryRow *>(focused()));
        press(Qt::Key_Return);
        press(Qt::Key_Tab);
        QVERIFY(qobject_cast<CategoryRow *>(focused()));
        press(Qt::Key_Space);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), button(&screen, "Show the moved files"));
        press(Qt::Key_Tab);
        QCOMPARE(focused(), button(&screen, "Open folder"));
        // Key_Enter is the one on the number pad, while Key_Return was used before; both have to
        // work.
        press(Qt::Key_Enter);
        QCOMPARE(opener.opened.size(), 3);
        // The first two are compared as a set, so the order of the category rows does not matter
        // here.
        QCOMPARE(QSet<QString>(opener.opened.begin(), opener.opened.begin() + 2),
                 (QSet<QString>{folder.filePath("Pictures"), folder.filePath("Documents")}));
        QCOMPARE(opener.opened.last(), folder.path());

        // Past "History" and "About", round again to "Browse": the dialog now opens at the folder
        // chosen last.
        press(Qt::Key_Tab);
        QCOMPARE(focused(), button(&screen, "History"));
        press(Qt::Key_Tab);
        QCOMPARE(focused(), button(&screen, "About"));
        press(Qt::Key_Tab);
        PathField *path = screen.findChild<FolderSelector *>()->pathField();
        QCOMPARE(focused(), path);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), button(&screen, "Browse"));
        // This opening is cancelled by the second reply, but the start folder is recorded before
        // that.
        press(Qt::Key_Space);
        QCOMPARE(dialog.startFolders.last(), folder.path());
        // The folder is typed as well: the focus stays in the field, the Sort button is next.
        QTest::keyClick(&screen, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(focused(), path);
        QVERIFY(path->accessibleDescription().endsWith(u"(Ctrl+L, Alt+L)"));
        // The shortcut selects the whole path, so the typing below replaces it and is not added to
        // its end.
        QCOMPARE(path->selectedText(), folder.path());
        QTest::keyClicks(path, folder.path() + "/Pictures");
        press(Qt::Key_Return);
        // Pictures exists because the sort above made it.
        QCOMPARE(provider.selectedFolder(), folder.filePath("Pictures"));
        QCOMPARE(focused(), path);
        QTRY_VERIFY(button(&screen, "Sort")->isEnabled());
        // A chosen folder that has gone since sends the dialog home again.
        provider.setSelectedFolder(folder.filePath("gone"));
        QCOMPARE(screen.dialogStartFolder(), QDir::homePath());
    }

    // Every focus indicator changes its pixels by at least 3:1 against what they were.
    void focusIndicatorsStandOut()
    {
        TempFolder folder;
        folder.write("a.jpg");
        SortingProvider provider(autoSortAtStart(folder));
        ScriptedFolderDialog dialog;
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        screen.resize(900, 1200);
        screen.show();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(button(&screen, "Sort")->isEnabled());
        QTRY_VERIFY(shows(&screen, "Frequency:"));
        // Including subfolders brings up the depth control, so the page is checked in its fuller
        // form.
        SubfolderOptions subfolders;
        subfolders.include = true;
        provider.setSubfolderOptions(subfolders);
        QTRY_VERIFY(shows(&screen, "Subfolder depth:"));
        // The folder is planned anew with its subfolders: Sort takes the focus again once it is.
        QTRY_VERIFY(button(&screen, "Sort")->isEnabled());

        QList<QWidget *> controls{button(&screen, "Browse"), screen.findChild<DropDown *>(),
                                  button(&screen, "Sort"), button(&screen, "History")};
        // Boxes are gathered from the screen, so one added later is tested with no change here.
        for (QCheckBox *box : screen.findChildren<QCheckBox *>())
            controls << box;
        for (QWidget *control : std::as_const(controls)) {
            const int changed = pixelsTheFocusChanges(control);
            // 30 pixels are few beside the outline of a whole control, yet more than a stray pixel
            // or a small mark would change.
            QVERIFY2(changed >= 30,
                     qPrintable(QStringLiteral("%1: %2 pixels")
                                    .arg(QString::fromLatin1(control->metaObject()->className()))
                                    .arg(changed)));
        }
        // A click on the drop-down leaves no focus border behind.
        screen.setFocus();
        QTest::mouseClick(screen.findChild<DropDown *>(), Qt::LeftButton);
        QVERIFY(!screen.findChild<DropDown *>()->hasFocus());
    }

    // "History" is a light control on the header's white band, and the history it opens from the
    // keyboard takes the window's look: its background, and lists that show where the focus is.
    void theHistoryOpensInTheWindowsLook()
    {
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        screen.resize(900, 800);
        screen.show();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        QPushButton *history = button(&screen, "History");
        // Grabbed through the parent, so a transparent button shows the header's band behind it.
        // The point lies near the left edge at mid-height.
        const QImage drawn = history->parentWidget()->grab(history->geometry()).toImage();
        QCOMPARE(drawn.pixelColor(6, history->height() / 2), QColor(Qt::white));

        history->setFocus(Qt::TabFocusReason);
        QTest::keyClick(history, Qt::Key_Return);
        auto *window = screen.findChild<HistoryWindow *>();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Close to the corner, where the window's own background shows and not one of its lists.
        QCOMPARE(window->grab().toImage().pixelColor(2, 2), QColor(AppTheme::background));
        auto *runs = window->findChild<QListView *>();
        QVERIFY(pixelsTheFocusChanges(runs) >= 30);
    }

    // "Show in history" on an automatic run's notice opens the history on that run, not the newest.
    void aNoticesHistoryActionOpensTheHistoryOnItsRun()
    {
        TempFolder folder;
        folder.write("a.jpg");
        SortingProviderServices services;
        services.notifier = std::make_shared<SilentNotifier>();
        SortingProvider provider(services);
        // Two runs are made before the screen exists. The second finds b.pdf, since a.jpg has
        // already been moved, and so gets an id of its own.
        QVERIFY(SortingRuns::scanAndSort(provider, folder.path()));
        const std::optional<qint64> first = provider.lastRunId();
        folder.write("b.pdf");
        QVERIFY(SortingRuns::scanAndSort(provider, folder.path()));
        // Checks that the first id is there before it is dereferenced below, and that the two
        // differ; otherwise opening the newest run would pass as well.
        QVERIFY(first && provider.lastRunId() != first);
        ScriptedFolderDialog dialog;
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // Stands in for the user's click on the notice. The history window is made during this
        // call, so it can be looked up on the next line.
        emit provider.notifier()->historyRequested(*first);
        auto *window = screen.findChild<HistoryWindow *>();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(window->files()->run().id, *first);
    }

    // "Your Rules…" and Ctrl+R open one rules window, previewing the chosen folder; saving plans the
    // folder anew by the saved rules.
    void theRulesWindowPreviewsTheChosenFolder()
    {
        TempFolder folder;
        folder.write("setup.iso");
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        screen.show();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        provider.setSelectedFolder(folder.path());
        QTRY_COMPARE(provider.previewFiles().size(), 1);
        // The button's text contains the mnemonic ampersand before the R, so the search has to
        // name it too.
        button(&screen, "Your &Rules\u2026")->click();
        auto *window = screen.findChild<RulesWindow *>();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(window->preview()->rowCount(), 1);
        QCOMPARE(window->preview()->index(0, RulePreviewModel::destinationColumn).data().toString(),
                 QStringLiteral("\u2192 Archives"));
        window->close();
        screen.activateWindow();
        // After the rules window closes, the screen has to be active again, or the shortcut would
        // not reach it.
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        QTest::keyClick(&screen, Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY(window->isVisible());
        // Closing hid the first window and the shortcut showed it again; a second object would
        // mean that a new one is made each time.
        QCOMPARE(screen.findChildren<RulesWindow *>().size(), 1);
    }

    // The list's ring tells where the focus is; the selected run has no dotted frame of its own.
    void theSelectedRunHasNoFocusFrameOfItsOwn()
    {
        TempFolder folder;
        folder.write("a.jpg");
        SortingProvider provider;
        QVERIFY(SortingRuns::scanAndSort(provider, folder.path()));

        HistoryWindow window(provider);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *runs = window.findChild<QListView *>();
        QTRY_VERIFY(runs->model()->rowCount() > 0);
        runs->setCurrentIndex(runs->model()->index(0, 0));
        // Cut to the visible part, as a row can be taller or wider than the viewport.
        const QRect row = runs->visualRect(runs->currentIndex()).intersected(runs->viewport()->rect());
        // Grabs the row's rectangle alone, so a change in the ring around the list does not enter
        // the comparison.
        const auto drawn = [runs, row] {
            QApplication::processEvents();
            return runs->viewport()->grab(row).toImage();
        };
        runs->clearFocus();
        const QImage unfocused = drawn();
        runs->setFocus(Qt::TabFocusReason);
        // Without this, two equal pictures could also mean that the focus never arrived.
        QVERIFY(runs->hasFocus());
        QCOMPARE(drawn(), unfocused);
    }

    void theScrollAreaFollowsTheFocus()
    {
        TempFolder folder;
        folder.write("a.jpg");
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        // Only 300 high, so Sort starts below the visible part, which is checked before the focus
        // moves.
        screen.resize(900, 300);
        screen.show();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(button(&screen, "Sort")->isEnabled());

        auto *area = screen.findChild<QScrollArea *>();
        QWidget *sort = button(&screen, "Sort");
        // Wants the whole widget within the viewport; one that is half scrolled in does not count.
        const auto inView = [&](QWidget *widget) {
            const QRect shown(widget->mapTo(area->viewport(), QPoint()), widget->size());
            return area->viewport()->rect().contains(shown);
        };
        QVERIFY(!inView(sort));
        button(&screen, "Browse")->setFocus(Qt::TabFocusReason);
        while (QApplication::focusWidget() != sort)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(inView(sort));
        // With auto-sort off it is seven steps back from Sort: auto-sort, subfolders, identical
        // files, dry run, rules, presets, "Browse". This one and the six in the loop make them up.
        QTest::keyClick(sort, Qt::Key_Backtab, Qt::ShiftModifier);
        for (int k = 0; k < 6; ++k)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), button(&screen, "Browse"));
        QTRY_VERIFY(inView(button(&screen, "Browse")));
    }

    // An automatic run rescans the folder: the page stays where the user left it.
    void aRescanKeepsThePageWhereItWas()
    {
        TempFolder folder;
        for (int i = 0; i < 30; ++i)
            folder.write(QStringLiteral("f%1.txt").arg(i));
        auto fileSystem = std::make_shared<FaultFileSystem>();
        SortingProvider provider({fileSystem});
        ScriptedFolderDialog dialog;
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        screen.resize(900, 600);
        screen.show();
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(shows(&screen, "Sorting Preview"));
        auto *bar = screen.findChild<QScrollArea *>()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 300);
        // The end of the page is the most telling place: if the content shrank for a moment during
        // the scan, the bar would be pulled back to a smaller maximum.
        bar->setValue(bar->maximum());
        const int kept = bar->value();

        // Set after the first scan, so only the rescan is slowed. The 150 ms keep the scanning
        // message up long enough to be seen, and 0 lets the listing succeed.
        fileSystem->onList = [](const QString &) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return 0;
        };
        provider.scanFolder();
        QTRY_VERIFY(shows(&screen, "Scanning folder..."));
        QCOMPARE(bar->value(), kept);
        QTRY_VERIFY(!provider.isScanning());
        QTRY_VERIFY(shows(&screen, "Sorting Preview"));
        // Leaves time for a late layout, which could still move the page after the preview is
        // back.
        QTest::qWait(50);
        QCOMPARE(bar->value(), kept);
    }

    // The scroll bar stands in the margin: in a window 748 wide the column is 700 wide still.
    void theColumnKeepsItsWidthBesideTheScrollBar()
    {
        TempFolder folder;
        for (int i = 0; i < 30; ++i)
            folder.write(QStringLiteral("f%1.txt").arg(i));
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        // 700 for the column and 24 on either side make 748. A scroll bar that took width from the
        // page would leave the column narrower than 700.
        screen.resize(748, 600);
        screen.show();
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(shows(&screen, "Sorting Preview"));
        auto *area = screen.findChild<QScrollArea *>();
        QTRY_VERIFY(area->verticalScrollBar()->isVisible());
        const auto *selector = screen.findChild<FolderSelector *>();
        QTRY_COMPARE(selector->width(), 700);
        QCOMPARE(selector->mapTo(&screen, QPoint()).x(), 24);

        // The screen's gradient shows behind the cards, from white to a light grey.
        const QImage drawn = screen.grab().toImage();
        // Both points are two pixels inside the area's ends, and x = 4 lies in the margin of 24,
        // left of the cards, where nothing covers the gradient.
        const int top = area->mapTo(&screen, QPoint()).y() + 2;
        const int bottom = top + area->height() - 4;
        QVERIFY(drawn.pixelColor(4, top).red() > drawn.pixelColor(4, bottom).red() + 4);
    }

    void aFolderDroppedOnTheWindowIsChosen()
    {
        TempFolder folder;
        folder.write("a.jpg");
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        RecordingOpener opener;
        HomeScreen screen(provider, dialog, opener);
        screen.resize(900, 800);
        screen.show();

        // Sends the drop only if the screen accepted the drag, as Qt does for a real one, and
        // returns whether it did.
        const auto drop = [&](const QString &path) {
            QMimeData data;
            data.setUrls({QUrl(FileNameCodec::toFileUrl(path))});
            const QPoint at(450, 400);
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&screen, &enter);
            if (!enter.isAccepted())
                return false;
            QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&screen, &dropped);
            return true;
        };
        // A file is refused while the drag enters, so the provider is left without a folder.
        QVERIFY(!drop(folder.filePath("a.jpg")));
        QVERIFY(!provider.selectedFolder());
        QVERIFY(drop(folder.path()));
        QCOMPARE(provider.selectedFolder(), std::optional<QString>(folder.path()));
        QTRY_VERIFY(shows(&screen, "Sorting Preview"));
        // A name that is not UTF-8 keeps its bytes.
        const QByteArray odd = QFile::encodeName(folder.path()) + "/caf\xe9";
        QVERIFY(::mkdir(odd.constData(), 0700) == 0);
        QVERIFY(drop(FileNameCodec::decode(odd)));
        // Compared as bytes after encoding: two different names could look the same as text once
        // an invalid byte had been replaced.
        QCOMPARE(FileNameCodec::encode(provider.selectedFolder().value_or(QString())), odd);
    }
};

QTEST_MAIN(TestHomeScreen)
#include "test_home_screen.moc"
