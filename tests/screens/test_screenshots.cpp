/*
 * Takes the whole application through one continuous session and saves a picture at each stage,
 * checking on the way that the expected texts appear. The session runs from an empty start through
 * a typed path, a held scan, the preview, a sort, auto-sort, a partly failed run and an empty
 * folder to the history. Each stage builds on the files and window state left by the one before,
 * so the order cannot be changed freely. The test steers the application through the folder its
 * dialog returns, the gate that holds the scan, and a callback run on renames.
 */
#include "providers/run_files_model.h"
#include "providers/run_history_model.h"
#include "screens/folder_dialog.h"
#include "screens/folder_opener.h"
#include "screens/history_window.h"
#include "screens/home_screen.h"
#include "screens/whole_plan_window.h"
#include "services/settings/settings_preferences_store.h"
#include "support/fault_file_system.h"
#include "support/scan_gate.h"
#include "support/temp_folder.h"
#include "support/widget_probe.h"
#include "tidora_app.h"
#include "widgets/path_field.h"
#include "widgets/whole_plan_filter.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>
#include <cerrno>
#include <thread>

using namespace WidgetProbe;

namespace {

// Answers at once with the folder set by the test, which changes it between clicks on "Browse".
// The optional is always filled, so a cancelled dialog is not covered.
class FixedFolderDialog : public FolderDialog
{
public:
    QString folder;
    std::optional<QString> chooseFolder(QWidget *, const QString &) override { return folder; }
};

// The pictures open no file manager.
class IgnoredOpener : public FolderOpener
{
public:
    bool open(const QString &) override { return true; }
};

// A plausible download folder: every category, sizes from bytes to megabytes, and one name too
// long for its row.
void fillDownloads(TempFolder &folder)
{
    const QStringList names{
        "IMG_2041.jpg",
        "Quarterly report 2024.pdf",
        "holiday-video.mp4",
        "project-backup.tar.gz",
        "song.mp3",
        "main.cpp",
        "screenshot.png",
        "A very long file name that goes on and on so that its row has to cut it off at the end.docx",
        "notes.txt",
        "budget.xlsx",
        "trailer.mkv",
        "fonts.zip",
        "podcast.ogg",
        "styles.css",
        "setup.iso",
        "diagram.svg",
        "thesis.odt",
        "clip.mov",
        "data.json",
        "cover.webp",
        "invoice.pdf"};
    // The 21 names are used in turn: 0 to 20 as they stand, 21 to 41 with "copy 1 of" in front, 42
    // to 56 with "copy 2 of". So i = 42 gives "copy 2 of IMG_2041.jpg", and no file overwrites
    // another. The total of 57 is relied on by the plan's checks further down.
    for (int i = 0; i < 57; ++i) {
        const QString &name = names.at(i % names.size());
        const QString unique =
            i < names.size() ? name : QStringLiteral("copy %1 of %2").arg(i / names.size()).arg(name);
        // The sizes look scattered but are the same on every run: 300 bytes for i = 0 and 8219 for
        // i = 1. At i = 51 the product 403869 wraps to 3869, giving 4169.
        folder.write(QStringLiteral("Downloads/") + unique, QByteArray((i * 7919) % 400000 + 300, 'x'));
    }
}

} // namespace

class TestScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void rendersEveryView()
    {
        // The macro must expand to a string literal, as QStringLiteral needs one. mkpath() also
        // succeeds when the folder is already there.
        const QString out = QStringLiteral(TIDORA_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(out));
        TempFolder folder;
        fillDownloads(folder);
        // A journal of its own, so that the history shows this test's runs alone.
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.makeFolder(QStringLiteral("data"))));
        // Declared before the application, as the folder is, so both are still alive when the
        // application is destroyed.
        ScanGate gate;
        auto dialog = std::make_shared<FixedFolderDialog>();
        dialog->folder = folder.filePath(QStringLiteral("Downloads"));
        auto preferences =
            std::make_shared<SettingsPreferencesStore>(folder.filePath(QStringLiteral("settings.ini")));
        TidoraApp app(*qApp,
                      {{gate.fileSystem(), preferences, {}}, dialog, std::make_shared<IgnoredOpener>()});
        app.show();
        HomeScreen *screen = app.homeScreen();
        // At a scale above 1 the window keeps the size it takes on its screen, as a user sees it
        // there; at 1 each picture is as tall as the window needs to show all of its content.
        const qreal scale = screen->devicePixelRatioF();
        const QString suffix = scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale);
        if (scale == 1)
            screen->resize(900, 1000);
        QVERIFY(QTest::qWaitForWindowExposed(screen));

        // The height is what the window needs outside its scroll area plus what the content asks
        // for, and at least 800. With 60 outside, content of 1200 gives 1260, while content of 500
        // gives 800. The first wait lets the content settle before it is measured, the second lets
        // the resized window lay itself out before it is grabbed.
        const auto save = [&](const QString &name) {
            QTest::qWait(50);
            const QWidget *middle = screen->findChild<QScrollArea *>()->widget();
            const int chrome = screen->height() - screen->findChild<QScrollArea *>()->height();
            if (scale == 1)
                screen->resize(900, std::max(800, chrome + middle->sizeHint().height()));
            QTest::qWait(100);
            const QString file = out + u'/' + name + suffix + QStringLiteral(".png");
            QVERIFY(screen->grab().save(file));
            qInfo("wrote %s", qPrintable(file));
        };
        // Looks the button up afresh on each call, by its exact text, because buttons come and go
        // between stages. Returns null when none matches.
        const auto button = [&](const QString &text) {
            const auto buttons = screen->findChildren<QPushButton *>();
            for (QPushButton *candidate : buttons) {
                if (candidate->text() == text)
                    return candidate;
            }
            return static_cast<QPushButton *>(nullptr);
        };

        save(QStringLiteral("1-empty"));

        // A path typed into the field that names no folder says why, under what was typed.
        auto *path = screen->findChild<PathField *>();
        path->setFocus(Qt::MouseFocusReason);
        // The missing "n" is intended: fillDownloads() made "Downloads", so this path names
        // nothing.
        QTest::keyClicks(path, folder.filePath(QStringLiteral("Dowloads")));
        QTest::keyClick(path, Qt::Key_Return);
        QTRY_VERIFY(shows(screen, QStringLiteral("There is no folder named “Dowloads” in ") + folder.path()));
        save(QStringLiteral("1-typed-path"));
        screen->setFocus();

        // The gate is still closed, so the scan stays under way until the picture is taken and
        // gate.open() lets it finish.
        QTest::mouseClick(button(QStringLiteral("Browse")), Qt::LeftButton);
        QTRY_VERIFY(shows(screen, QStringLiteral("Scanning folder...")));
        save(QStringLiteral("2-scanning"));

        gate.open();
        QTRY_VERIFY(shows(screen, QStringLiteral("Sorting Preview")));
        save(QStringLiteral("3-preview"));

        // The whole plan, opened from the line that counts the files past the card's rows.
        QTest::mouseClick(button(QStringLiteral("... and 37 more files")), Qt::LeftButton);
        auto *plan = screen->findChild<WholePlanWindow *>();
        QVERIFY(plan);
        QVERIFY(QTest::qWaitForWindowExposed(plan));
        // The plan lists all 57 files, where the card showed 20 and left 37 to the line just
        // clicked.
        QTRY_VERIFY(plan->filter()->rowCount() == 57);
        QTest::qWait(100);
        QVERIFY(plan->grab().save(out + QStringLiteral("/3-whole-plan") + suffix + QStringLiteral(".png")));
        // Only the 21 files made in the second round of names contain "copy 1".
        plan->search()->setText(QStringLiteral("copy 1"));
        QTest::qWait(50);
        QVERIFY(plan->grab().save(out + QStringLiteral("/3-whole-plan-search") + suffix +
                                  QStringLiteral(".png")));
        plan->close();

        // A real run, slowed down so that it can be seen under way: the busy button, with the focus
        // left on it, and "Stop" beside it.
        auto files = std::static_pointer_cast<FaultFileSystem>(gate.fileSystem());
        // The cast is unchecked and needs the gate's file system to be a FaultFileSystem. The
        // callback returns an error number, 0 meaning none. At 40 ms a rename, 57 files take over
        // two seconds, long enough for save() and its waits.
        files->onRename = [](const QByteArray &, const QByteArray &) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            return 0;
        };
        // Chosen by position, so a check box added ahead of it would change which one is clicked.
        screen->findChildren<QCheckBox *>().at(1)->click();
        button(QStringLiteral("Sort"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button(QStringLiteral("Sort")), Qt::Key_Return);
        // button() gives null until the label appears, so the pointer is tested before isVisible()
        // is called.
        QTRY_VERIFY(button(QStringLiteral("Stop")) && button(QStringLiteral("Stop"))->isVisible());
        save(QStringLiteral("4-sorting"));
        // The remaining renames run without the delay.
        files->onRename = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(shows(screen, QStringLiteral("Files Sorted by Category")), 20000);
        save(QStringLiteral("5-results"));

        const auto boxes = screen->findChildren<QCheckBox *>();
        // The result is dereferenced at once, so a box with exactly this text must exist.
        QCheckBox *autoSort = *std::find_if(boxes.begin(), boxes.end(), [](QCheckBox *box) {
            return box->text() == QStringLiteral("Enable Auto-Sort");
        });
        QTest::mouseClick(autoSort, Qt::LeftButton);
        // Switching the box on is enough to start a run; nothing else is clicked.
        QTRY_VERIFY_WITH_TIMEOUT(shows(screen, QStringLiteral("Last run: Just now")), 20000);
        QTRY_VERIFY(shows(screen, QStringLiteral("Next run: in 59 minutes")));
        save(QStringLiteral("6-auto-sort"));

        // A run in which one file cannot be moved: the banner warns.
        for (const char *name : {"Downloads/locked.txt", "Downloads/photo.jpg", "Downloads/song.flac"})
            folder.write(QString::fromLatin1(name));
        // Only the path ending in "locked.txt" gets an error. The other two new files are moved,
        // which gives the "Sorted 2 files, 1 failed" awaited below.
        files->onRename = [](const QByteArray &from, const QByteArray &) {
            return from.endsWith("locked.txt") ? EACCES : 0;
        };
        QTest::mouseClick(button(QStringLiteral("Browse")), Qt::LeftButton);
        QTRY_VERIFY(shows(screen, QStringLiteral("Sorting Preview")));
        QTest::mouseClick(button(QStringLiteral("Sort")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shows(screen, QStringLiteral("Sorted 2 files, 1 failed")), 20000);
        save(QStringLiteral("7-partial-failure"));

        // A folder with nothing to sort says so.
        dialog->folder = folder.makeFolder(QStringLiteral("Empty"));
        QTest::mouseClick(button(QStringLiteral("Browse")), Qt::LeftButton);
        QTRY_VERIFY(shows(screen, QStringLiteral("No files to sort in this folder")));
        save(QStringLiteral("8-nothing-to-sort"));

        // The history, open at its newest run.
        QTest::mouseClick(button(QStringLiteral("History")), Qt::LeftButton);
        HistoryWindow *history = screen->findChild<HistoryWindow *>();
        QVERIFY(history);
        QVERIFY(QTest::qWaitForWindowExposed(history));
        // The window can be on screen before its rows are loaded, so the picture waits for at
        // least one file.
        QTRY_VERIFY_WITH_TIMEOUT(history->files()->rowCount() > 0, 20000);
        QTest::qWait(100);
        const QString file = out + QStringLiteral("/9-history") + suffix + QStringLiteral(".png");
        // The history is a window of its own, so it is grabbed directly; save() pictures the home
        // screen.
        QVERIFY(history->grab().save(file));
        qInfo("wrote %s", qPrintable(file));
    }
};

QTEST_MAIN(TestScreenshots)
#include "test_screenshots.moc"
