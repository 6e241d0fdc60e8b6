/*
 * Presses the home screen's keys and checks what each one did, where the focus went and what the
 * tooltips say. Rig joins a HomeScreen to a temporary folder, a dialog that answers at once with
 * that folder and an opener that opens nothing, so no test waits for a person. Keys go to the
 * widget that has the focus, so each step also shows that a shortcut works from where the last one
 * left it. In the longest test the steps build on one another: choosing gives files to sort, and
 * sorting gives a run to undo.
 */
#include "providers/sorting_provider.h"
#include "screens/about_box.h"
#include "screens/folder_dialog.h"
#include "screens/folder_opener.h"
#include "screens/history_window.h"
#include "screens/home_screen.h"
#include "support/temp_folder.h"
#include "support/widget_probe.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionFocusRect>
#include <QtTest>

using namespace WidgetProbe;

namespace {

// Stands in for the folder dialog without showing anything. It answers with a folder each time,
// never with an empty optional, and counts how often it was asked.
class OneFolderDialog : public FolderDialog
{
public:
    QString folder;
    int opened = 0;
    std::optional<QString> chooseFolder(QWidget *, const QString &) override
    {
        ++opened;
        return folder;
    }
};

// Reports success without opening anything, so a test starts no file manager.
class NoOpener : public FolderOpener
{
public:
    bool open(const QString &) override { return true; }
};

// Searches by object name at any depth and gives null if no QPushButton has that name. Controls
// that may be of another button class need a search for QAbstractButton, as in the tooltip test.
QPushButton *button(QWidget *root, const char *name)
{
    return root->findChild<QPushButton *>(QLatin1String(name));
}

// The window over a folder of two files, shown and active.
struct Rig
{
    Rig()
    {
        folder.write("a.jpg");
        folder.write("b.pdf");
        // The rig tells just the dialog about the folder. A test that needs it chosen has to press
        // Ctrl+O first.
        dialog.folder = folder.path();
        screen.resize(900, 900);
        screen.show();
        // Shortcuts and focus belong to the active window, so keys sent before this wait ends
        // could go unheard.
        QVERIFY(QTest::qWaitForWindowActive(&screen));
    }
    QWidget *focused() const { return QApplication::focusWidget(); }
    // Falls back to the window itself when no widget has the focus, since focusWidget() is then
    // null.
    void keys(QKeySequence sequence) { QTest::keySequence(focused() ? focused() : &screen, sequence); }

    // The order of these members matters: screen is built from provider, dialog and opener, so it
    // comes after them and is destroyed before them.
    TempFolder folder;
    SortingProvider provider;
    OneFolderDialog dialog;
    NoOpener opener;
    HomeScreen screen{provider, dialog, opener};
};

} // namespace

class TestWindowShortcuts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    // Choose, switch dry run off, sort, undo and open the history by keys alone, wherever the
    // focus is; the focus follows to the control each key pressed, to "Stop" while the run goes on
    // and back to "Sort" after it, and stays in the card when an undo takes the results away.
    void theShortcutsRunTheWindow()
    {
        Rig rig;
        rig.keys(QKeySequence(Qt::CTRL | Qt::Key_O));
        QCOMPARE(rig.dialog.opened, 1);
        QCOMPARE(rig.focused(), button(&rig.screen, "browse"));
        // Sort becomes enabled some time after the folder is chosen, and Ctrl+Return below needs
        // it enabled.
        QTRY_VERIFY(button(&rig.screen, "sort")->isEnabled());

        // In a dry run the files would stay where they are, and the check for Pictures/a.jpg below
        // would fail.
        rig.keys(QKeySequence(Qt::ALT | Qt::Key_D));
        QVERIFY(!rig.provider.isDryRun());
        QCOMPARE(rig.focused()->objectName(), QStringLiteral("dryRun"));

        rig.keys(QKeySequence(Qt::CTRL | Qt::Key_Return));
        // Checked without waiting: the run has to be under way as soon as the key press returns.
        QVERIFY(rig.provider.isSorting());
        QTRY_VERIFY(shows(&rig.screen, "Files Sorted by Category"));
        QTRY_COMPARE(rig.focused(), button(&rig.screen, "sort"));
        QVERIFY(rig.folder.exists("Pictures/a.jpg"));

        rig.keys(QKeySequence(Qt::CTRL | Qt::Key_Z));
        // Waits for both, since a.jpg can be back in its place while the undo is still at work.
        QTRY_VERIFY_WITH_TIMEOUT(rig.folder.exists("a.jpg") && !rig.provider.isUndoing(), 10000);
        QTRY_VERIFY(shows(&rig.screen, "Sorting Preview"));
        QCOMPARE(rig.focused(), rig.screen.findChild<QListView *>());

        rig.keys(QKeySequence(Qt::CTRL | Qt::Key_H));
        // The history window may not exist yet, so each try looks it up again and tests for null
        // before asking whether it is visible.
        QTRY_VERIFY(rig.screen.findChild<HistoryWindow *>() &&
                    rig.screen.findChild<HistoryWindow *>()->isVisible());
    }

    void theRestOfTheKeys()
    {
        Rig rig;
        QSignalSpy rules(&rig.screen, &HomeScreen::rulesWindowRequested);
        rig.keys(QKeySequence(Qt::CTRL | Qt::Key_R));
        QCOMPARE(rules.count(), 1);
        QVERIFY(rig.screen.rulesAction()->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_R)));

        rig.keys(QKeySequence(Qt::Key_F1));
        // Looked up straight after the key press, so the box has to open without blocking: a
        // nested exec() would hold the test inside it.
        auto *about = rig.screen.findChild<AboutBox *>();
        QVERIFY(about && about->isVisible());
        QVERIFY(about->text().contains(QCoreApplication::applicationVersion()));
        for (const char *said : {"Licence", "~/.local/share/Tidora/journal.sqlite", "Settings: "})
            QVERIFY2(about->informativeText().contains(QLatin1String(said)), said);
        // An open box can hold the focus, and keys() would then send Ctrl+Q to it and not to the
        // home screen.
        about->close();

        rig.keys(QKeySequence(Qt::CTRL | Qt::Key_Q));
        QTRY_VERIFY(!rig.screen.isVisible());
    }

    // Each control that a key presses says which in its tooltip.
    void theTooltipsListTheKeys_data()
    {
        // The first column is the control's object name, the second the exact key list, so order
        // and separators count.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("keys");
        QTest::newRow("browse") << "browse"
                                << "Ctrl+O, Alt+B";
        QTest::newRow("sort") << "sort"
                              << "Ctrl+Return, Alt+S";
        QTest::newRow("stop") << "stop"
                              << "Esc, Alt+T";
        QTest::newRow("undo") << "undo"
                              << "Ctrl+Z, Alt+U";
        QTest::newRow("history") << "history"
                                 << "Ctrl+H, Alt+H";
        QTest::newRow("about") << "about"
                               << "F1";
        QTest::newRow("dry run") << "dryRun"
                                 << "Alt+D";
        QTest::newRow("auto-sort") << "autoSort"
                                   << "Alt+A";
    }

    void theTooltipsListTheKeys()
    {
        QFETCH(QString, control);
        QFETCH(QString, keys);
        Rig rig;
        auto *pressed = rig.screen.findChild<QAbstractButton *>(control);
        QVERIFY(pressed);
        // For "browse" the tooltip has to end in "(Ctrl+O, Alt+B)"; the text before that is free.
        QVERIFY2(pressed->toolTip().endsWith(u'(' + keys + u')'), qPrintable(pressed->toolTip()));
    }

    // A focused button shows one ring, its border: the style draws no focus box of its own for it.
    void aButtonHasOneFocusRing()
    {
        QPushButton pushButton;
        QImage drawn(40, 20, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so both images are filled before they are compared.
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        QStyleOptionFocusRect option;
        option.initFrom(&pushButton);
        option.rect = drawn.rect();
        AppStyle style;
        style.drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, &pushButton);
        painter.end();
        // The expected image has the same size and format and nothing drawn on it, so a single
        // pixel of a focus box makes the two differ.
        QCOMPARE(drawn, [&] {
            QImage empty(40, 20, QImage::Format_ARGB32);
            empty.fill(Qt::transparent);
            return empty;
        }());
    }
};

QTEST_MAIN(TestWindowShortcuts)
#include "test_window_shortcuts.moc"
