#include "providers/run_files_model.h"
#include "screens/history_window.h"
#include "screens/home_screen.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"
#include "support/widget_probe.h"
#include "theme/app_theme.h"
#include "tidora_app.h"
#include "widgets/card.h"
#include "widgets/folder_selector.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

using namespace WidgetProbe;

class TestTidoraApp : public QObject
{
    Q_OBJECT

private slots:
    void theLightThemeShowsUnderADarkSystemPalette()
    {
        // What a desktop in dark appearance hands the application.
        QApplication::setPalette(AppTheme::darkTheme().palette());
        TidoraApp app(*qApp);
        app.show();
        HomeScreen *screen = app.homeScreen();
        QVERIFY(QTest::qWaitForWindowExposed(screen));

        QCOMPARE(screen->palette().color(QPalette::Window), QColor(0xFFF8F9FA));
        QCOMPARE(screen->palette().color(QPalette::WindowText), QColor(Qt::black));
        QCOMPARE(screen->palette().color(QPalette::Base), QColor(Qt::white));
        auto *card = screen->findChild<FolderSelector *>();
        const QImage drawn = card->grab().toImage();
        QCOMPARE(drawn.pixelColor(card->width() / 2, card->height() - 4), QColor(Qt::white));
        QCOMPARE(textColor(label(card, "Select Folder")), QColor(0xFF2C3E50));
        // The window behind the cards is near white at the top, not the dark background.
        const QImage window = screen->grab().toImage();
        QVERIFY(window.pixelColor(4, screen->height() / 2).lightness() > 230);
    }

    void appliesTitleAndLocaleAndBuildsTheStateWithTheScreen()
    {
        TidoraApp app(*qApp);
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Tidora"));
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
        QVERIFY(!app.sortingProvider());
        QVERIFY(!app.homeScreen());

        app.show();
        SortingProvider *provider = app.sortingProvider();
        QVERIFY(provider);
        QCOMPARE(app.homeScreen()->windowTitle(), QStringLiteral("Tidora"));
        // The first window shows the whole 700-point column; a smaller one is allowed down to a limit.
        QVERIFY(app.homeScreen()->width() >= 748);
        QVERIFY(app.homeScreen()->minimumWidth() > 0 && app.homeScreen()->minimumWidth() < 748);

        provider->toggleDryRun(false);
        app.show();
        QCOMPARE(app.sortingProvider(), provider);
        QVERIFY(!app.sortingProvider()->isDryRun());
    }

    // The journal is first opened once the window is up, and then at once: an unreadable one is
    // reported without anything else asked of the window.
    void theJournalIsRecoveredOnceTheWindowIsUp()
    {
        QTemporaryDir data;
        QFile journal(data.filePath("journal.sqlite"));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write(QByteArray(4096, 'x'));
        journal.close();
        TidoraApp::Options options;
        options.services.journalPath = journal.fileName();
        TidoraApp app(*qApp, options);

        app.show();
        QVERIFY(!app.sortingProvider()->journalProblem());
        QVERIFY(QTest::qWaitForWindowExposed(app.homeScreen()));
        QTRY_VERIFY(app.sortingProvider()->journalProblem());
        QVERIFY(app.sortingProvider()->journalProblem()->startsWith("Undo is unavailable: "));
    }

    // tidora --show-run RUN, which an unattended run's notice starts: the window with the history
    // open on that run, not the newest.
    void theWindowOpensWithTheHistoryOnARun()
    {
        QTemporaryDir data;
        TempFolder folder;
        folder.write("a.jpg");
        TidoraApp::Options options;
        options.services.journalPath = data.filePath("journal.sqlite");
        TidoraApp app(*qApp, options);
        app.show();
        QVERIFY(SortingRuns::scanAndSort(*app.sortingProvider(), folder.path()));
        const std::optional<qint64> first = app.sortingProvider()->lastRunId();
        folder.write("b.pdf");
        QVERIFY(SortingRuns::scanAndSort(*app.sortingProvider(), folder.path()));
        QVERIFY(first && app.sortingProvider()->lastRunId() != first);

        app.showRun(*first);
        auto *window = app.homeScreen()->findChild<HistoryWindow *>();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(window->files()->run().id, *first);
    }
};

QTEST_MAIN(TestTidoraApp)
#include "test_tidora_app.moc"
