/*
 * Tests how a folder gets from the path field to the provider and back. The tests set the folder
 * on a real SortingProvider directly, type or paste it and press Return, or pick it from the
 * completer's list, then compare the provider's folder with what the field shows. Return is taken
 * within the key press, but the scan and the redrawing that follow come through the event loop, so
 * those checks wait. Tests that type into the field wait for an active window first, since
 * keyboard focus depends on it.
 */
#include "providers/sorting_provider.h"
#include "services/files/file_name_codec.h"
#include "support/scan_gate.h"
#include "support/temp_folder.h"
#include "support/widget_probe.h"
#include "theme/app_theme.h"
#include "widgets/folder_selector.h"
#include "widgets/path_field.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <sys/stat.h>

using namespace WidgetProbe;

namespace {

// The words under the field that say why a typed path was not taken; empty while hidden.
QString problem(const FolderSelector &selector)
{
    // isVisible() is also false while the selector itself is not shown, so a test has to show it
    // before relying on an empty answer.
    auto *label = selector.findChild<QLabel *>(QStringLiteral("pathProblem"));
    return label->isVisible() ? label->text() : QString();
}

// Replaces what the field holds: with everything selected, the first key removes the old text.
void type(PathField *field, const QString &text)
{
    field->setFocus(Qt::MouseFocusReason);
    field->selectAll();
    QTest::keyClicks(field, text);
}

// Builds a bookmark file in which the first folder was visited on day 1, the second on day 2 and
// so on, so the last one given is the newest. The day is written after a fixed 0, which limits the
// list to nine folders.
QByteArray recentList(const QStringList &folders)
{
    QByteArray list = "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n";
    int day = 1;
    for (const QString &folder : folders)
        list += "<bookmark href=\"" + FileNameCodec::toFileUrl(folder).toUtf8() + "\" visited=\"2026-01-0" +
                QByteArray::number(day++) + "T00:00:00Z\"/>\n";
    return list + "</xbel>\n";
}

} // namespace

class TestFolderSelector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    void showsThePlaceholderThenThePathBeforeTheScanEnds()
    {
        TempFolder folder;
        folder.write("a.jpg");
        ScanGate gate;
        SortingProvider provider({gate.fileSystem()});
        FolderSelector selector(provider, [] {});
        selector.resize(700, selector.sizeHint().height());
        selector.show();
        PathField *path = selector.pathField();

        QVERIFY(shows(&selector, "Select Folder"));
        QCOMPARE(path->text(), QString());
        QCOMPARE(path->placeholderText(), QStringLiteral("/path/to/your/folder"));
        QCOMPARE(path->palette().color(QPalette::PlaceholderText), QColor(0xFF9E9E9E));

        provider.setSelectedFolder(folder.path());
        // The gate is still closed here, so the path has to come from the choice itself and not
        // from the end of the scan.
        QTRY_COMPARE(path->text(), folder.path());
        QVERIFY(path->displayedText().startsWith(folder.path().left(20)));
        QVERIFY(provider.isScanning());
        QCOMPARE(path->palette().color(QPalette::Text), QColor(0xFF2C3E50));
        // Releases the held scan, so that it is not still waiting when the provider is destroyed.
        gate.open();
    }

    void browseIsAlwaysEnabledAndCallsBack()
    {
        TempFolder folder;
        ScanGate gate;
        SortingProvider provider({gate.fileSystem()});
        int calls = 0;
        FolderSelector selector(provider, [&] { ++calls; });
        selector.show();
        auto *browse = selector.findChild<QPushButton *>();
        QCOMPARE(browse->text(), QStringLiteral("Browse"));

        provider.setSelectedFolder(folder.path());
        QTest::qWait(10);
        QVERIFY(provider.isScanning());
        QVERIFY(browse->isEnabled());
        QTest::mouseClick(browse, Qt::LeftButton);
        QTest::keyClick(browse, Qt::Key_Space);
        QCOMPARE(calls, 2);
        gate.open();
    }

    void aLongPathLosesItsMiddleAndTheButtonKeepsItsSize()
    {
        SortingProvider provider;
        FolderSelector selector(provider, [] {});
        selector.resize(500, selector.sizeHint().height());
        selector.show();
        auto *browse = selector.findChild<QPushButton *>();
        const QRect before = browse->geometry();

        // 14 + 300 + 10 = 324 characters, far more than a selector 500 pixels wide can show. The
        // field has to show the path whether or not such a folder exists.
        const QString longPath =
            QStringLiteral("/home/someone/") + QString(300, u'x') + QStringLiteral("/Downloads");
        provider.setSelectedFolder(longPath);
        PathField *path = selector.pathField();
        QTRY_COMPARE(path->text(), longPath);
        // The shortened text is for a field without focus; with focus the whole path shows, as
        // checked further down.
        path->clearFocus();
        // The folder's own name, at the end, stays in view, and the whole path is a hover away.
        QVERIFY(path->displayedText().contains(QChar(0x2026)));
        QVERIFY(path->displayedText().startsWith(QStringLiteral("/home/")));
        QVERIFY(path->displayedText().endsWith(QStringLiteral("x/Downloads")));
        QVERIFY(path->toolTip().startsWith(longPath + u'\n'));
        // Being edited, it shows whole.
        path->setFocus();
        QTRY_VERIFY(path->hasFocus());
        QCOMPARE(path->displayedText(), longPath);
        QCOMPARE(browse->size(), before.size());
        QVERIFY(browse->geometry().right() < selector.width());
        QCOMPARE(selector.height(), selector.sizeHint().height());
    }

    void aTypedPathIsChosenWithEnter()
    {
        TempFolder folder;
        folder.write("Downloads/a.jpg");
        SortingProvider provider;
        FolderSelector selector(provider, [] {});
        selector.show();
        QVERIFY(QTest::qWaitForWindowActive(&selector));
        PathField *path = selector.pathField();

        // The slash at the end is dropped when the path is taken: the provider and then the field
        // hold the path ending in Downloads.
        type(path, folder.path() + "/Downloads/");
        QCOMPARE(provider.selectedFolder(), std::nullopt);
        QTest::keyClick(path, Qt::Key_Return);
        QCOMPARE(provider.selectedFolder(), folder.filePath("Downloads"));
        QTRY_COMPARE(provider.statusMessage(), QStringLiteral("1 files found"));
        QCOMPARE(path->text(), folder.filePath("Downloads"));
        QCOMPARE(problem(selector), QString());
    }

    void aWrongPathSaysWhyAndKeepsWhatWasTyped()
    {
        TempFolder folder;
        folder.write("notes.txt");
        SortingProvider provider;
        FolderSelector selector(provider, [] {});
        selector.show();
        QVERIFY(QTest::qWaitForWindowActive(&selector));
        provider.setSelectedFolder(folder.path());
        QTRY_COMPARE(provider.statusMessage(), QStringLiteral("1 files found"));
        PathField *path = selector.pathField();

        // The path exists but is a file; the earlier choice has to survive the failed one.
        const QString typed = folder.path() + "/notes.txt";
        type(path, typed);
        QTest::keyClick(path, Qt::Key_Return);
        QCOMPARE(problem(selector), typed + " is a file, not a folder");
        QCOMPARE(QAccessible::queryAccessibleInterface(path)->text(QAccessible::Description),
                 problem(selector));
        QCOMPARE(provider.selectedFolder(), folder.path());
        // A change of the state, here a new scan of the same folder, leaves the typing alone.
        provider.scanFolder();
        QTRY_COMPARE(provider.statusMessage(), QStringLiteral("1 files found"));
        // The message may read the same before the scan as after it, so this extra wait gives the
        // refresh time to reach the field.
        QTest::qWait(50);
        QCOMPARE(path->text(), typed);
        QCOMPARE(problem(selector), typed + " is a file, not a folder");

        // Typing on hides the words; Escape gives back the chosen folder.
        QTest::keyClick(path, Qt::Key_Backspace);
        QCOMPARE(problem(selector), QString());
        QTest::keyClick(path, Qt::Key_Escape);
        QCOMPARE(path->text(), folder.path());
        QVERIFY(!path->isModified());

        // Another folder chosen meanwhile, by Browse, replaces what was typed.
        type(path, "nowhere");
        QTest::keyClick(path, Qt::Key_Return);
        QVERIFY(!problem(selector).isEmpty());
        const QString other = folder.makeFolder("Other");
        provider.setSelectedFolder(other);
        QTRY_COMPARE(path->text(), other);
        QCOMPARE(problem(selector), QString());
    }

    // A file manager's "Copy" of a folder gives its URL, which holds any name byte for byte.
    void aPastedUrlChoosesAFolderWhateverItsName()
    {
        TempFolder folder;
        // The byte e9 on its own is not valid UTF-8, so the folder is made with mkdir from raw
        // bytes instead of through a QString.
        const QByteArray bytes = QFile::encodeName(folder.path()) + "/caf\xe9";
        QVERIFY(::mkdir(bytes.constData(), 0700) == 0);
        SortingProvider provider;
        FolderSelector selector(provider, [] {});
        selector.show();
        QVERIFY(QTest::qWaitForWindowActive(&selector));
        PathField *path = selector.pathField();

        // %E9 stands for that one byte, and the line break at the end has to be ignored when the
        // text is taken.
        QApplication::clipboard()->setText(QStringLiteral("file://") + folder.path() + "/caf%E9\n");
        path->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(path, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(path, Qt::Key_Return);
        QVERIFY(provider.selectedFolder());
        // Compared as bytes, since the name has no plain text form; encode() has to give back
        // exactly what mkdir was given.
        QCOMPARE(FileNameCodec::encode(*provider.selectedFolder()), bytes);
        QTRY_COMPARE(provider.statusMessage(), QStringLiteral("0 files found"));
        // Shown, and taken again as it is shown.
        QTest::keyClick(path, Qt::Key_Return);
        QCOMPARE(FileNameCodec::encode(*provider.selectedFolder()), bytes);
        QCOMPARE(problem(selector), QString());
    }

    void theDesktopsRecentFoldersAreOfferedAndChosen()
    {
        TempFolder folder;
        const QString music = folder.makeFolder("home/Music");
        const QString downloads = folder.makeFolder("home/Downloads");
        // Three entries, of which Gone is never created, so two are offered. Music is on day 1 and
        // Downloads on day 3, which puts Downloads first.
        folder.write("recently-used.xbel", recentList({music, folder.filePath("home/Gone"), downloads}));
        SortingProvider provider;
        // The list is read from the test's file, given as the third argument, so the user's own
        // recent folders play no part.
        FolderSelector selector(
            provider, [] {}, RecentFolders(folder.filePath("recently-used.xbel")));
        selector.show();
        QVERIFY(QTest::qWaitForWindowActive(&selector));
        PathField *path = selector.pathField();
        path->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(path->hasFocus());

        // Down lists them all, the newest first.
        QTest::keyClick(path, Qt::Key_Down);
        QCompleter *completer = path->completer();
        QVERIFY(completer);
        QTRY_VERIFY(completer->popup()->isVisible());
        QCOMPARE(completer->completionCount(), 2);
        QCOMPARE(completer->completionModel()->index(0, 0).data().toString(), downloads);
        // Sent to the popup, which takes the keyboard while it is open.
        QTest::keyClick(completer->popup(), Qt::Key_Escape);
        QTRY_VERIFY(!completer->popup()->isVisible());

        // Typing part of a name narrows them; picking one chooses it.
        QTest::keyClicks(path, "mus");
        QTRY_VERIFY(completer->popup()->isVisible());
        // The typed letters are lower case and not at the start of the path, yet Music has to
        // match: the search ignores case and looks inside the path.
        QCOMPARE(completer->completionCount(), 1);
        // Down moves onto the one match and Return picks it; no Return in the field itself is
        // needed.
        QTest::keyClick(completer->popup(), Qt::Key_Down);
        QTest::keyClick(completer->popup(), Qt::Key_Return);
        QTRY_COMPARE(provider.selectedFolder(), music);
        QCOMPARE(problem(selector), QString());
    }

    void thePathFieldIsNamedAndComesBeforeBrowse()
    {
        SortingProvider provider;
        FolderSelector selector(provider, [] {});
        selector.show();
        QVERIFY(QTest::qWaitForWindowActive(&selector));
        PathField *path = selector.pathField();
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(path);
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Folder to sort"));
        QVERIFY(accessible->text(QAccessible::Description).contains(u"press Enter"));

        path->setFocus(Qt::TabFocusReason);
        // Tab goes to the next widget in the tab order, which has to be Browse with nothing in
        // between.
        QTest::keyClick(path, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), selector.findChild<QPushButton *>());
    }
};

QTEST_MAIN(TestFolderSelector)
#include "test_folder_selector.moc"
