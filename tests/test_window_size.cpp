/*
 * Starts the application on a simulated screen and checks that its window fits there. main takes
 * size and scale from the first argument, writes the screen to a JSON file, names that file and
 * the scale in the environment, and builds QApplication after that, because Qt reads both while it
 * starts. The test object gets the same size and scale, so its first test can tell whether the
 * simulation took hold; the other two measure a window of their own, in logical pixels.
 */
#include "providers/sorting_provider.h"
#include "screens/home_screen.h"
#include "support/temp_folder.h"
#include "theme/app_theme.h"
#include "tidora_app.h"
#include "widgets/status_bar.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

// The window on one simulated screen, given as WIDTHxHEIGHT@SCALE in physical pixels: the
// offscreen platform takes the screen from a configuration file, Qt the scale from the environment.
class TestWindowSize : public QObject
{
    Q_OBJECT

public:
    TestWindowSize(QSize physical, qreal scale)
        : m_physical(physical)
        , m_scale(scale)
    {}

private slots:
    void theScreenIsTheSimulatedOne()
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->devicePixelRatio(), m_scale);
        // Qt reports logical pixels, the physical size divided by the scale and rounded: 1366x768
        // at 1.5 gives 910.67x512, which toSize() makes 911x512.
        QCOMPARE(screen->size(), (QSizeF(m_physical) / m_scale).toSize());
    }

    // The whole frame fits the available geometry, status bar included, on the first show, at the
    // smallest size allowed, and maximised.
    void theWindowAndItsStatusBarFitTheScreen()
    {
        TidoraApp app(*qApp);
        app.show();
        HomeScreen *window = app.homeScreen();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QSize room = window->screen()->availableSize();

        // A failed check in here leaves the lambda but not the test, so the later stages still
        // run; the stage name tells the messages apart.
        const auto fits = [&](const char *when) {
            const QSize frame = window->frameGeometry().size();
            QVERIFY2(frame.width() <= room.width() && frame.height() <= room.height(),
                     qPrintable(QStringLiteral("%1: frame %2x%3 on %4x%5")
                                    .arg(QLatin1String(when))
                                    .arg(frame.width())
                                    .arg(frame.height())
                                    .arg(room.width())
                                    .arg(room.height())));
            const auto *status = window->findChild<StatusBar *>();
            QVERIFY(status->isVisible());
            QCOMPARE(status->height(), status->sizeHint().height());
            // bottom() is the last row inside the rectangle, hence the minus one: a bar 24 high at
            // y 576 in a window 600 high has its bottom at 599.
            QCOMPARE(status->geometry().bottom(), window->height() - 1);
            QVERIFY(window->findChild<QScrollArea *>()->height() > 0);
        };
        fits("first show");
        QVERIFY(window->minimumWidth() <= room.width() && window->minimumHeight() <= room.height());

        // Far below the minimum, so Qt raises it to minimumSize() and the test need not know that
        // size.
        window->resize(1, 1);
        QTRY_COMPARE(window->size(), window->minimumSize());
        fits("smallest");

        window->showMaximized();
        QTest::qWait(50);
        fits("maximised");
    }

    // With a folder chosen and its plan below, every option and the Sort button show at the top of
    // the page without scrolling, header and status bar included.
    void theOptionsAndSortShowWithoutScrolling()
    {
        TempFolder folder;
        // Thirty files make the plan long enough for the page to scroll, which is checked below.
        for (int i = 0; i < 30; ++i)
            folder.write(QStringLiteral("f%1.txt").arg(i));
        TidoraApp app(*qApp);
        app.show();
        HomeScreen *window = app.homeScreen();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        app.sortingProvider()->setSelectedFolder(folder.path());
        auto *sort = window->findChild<QPushButton *>(QStringLiteral("sort"));
        QTRY_VERIFY(sort->isEnabled());
        // Lets events still queued once the button is enabled, such as layout requests, be handled
        // before positions are measured.
        QTest::qWait(50);

        auto *area = window->findChild<QScrollArea *>();
        // The plan below makes the page taller than the window: only the top has to fit.
        QVERIFY(area->verticalScrollBar()->maximum() > 0);
        QCOMPARE(area->verticalScrollBar()->value(), 0);
        for (const char *name : {"smartPresets", "rulesButton", "dryRun", "identical", "includeSubfolders",
                                 "autoSort", "sort"}) {
            const QWidget *control = window->findChild<QWidget *>(QLatin1String(name));
            QVERIFY2(control && control->isVisible(), name);
            // isVisible() stays true for a control scrolled out of view, so its rectangle is
            // compared with the viewport's: a control 30 high at y 580 ends at 609 and fails in a
            // viewport 600 high.
            const QRect shown(control->mapTo(area->viewport(), QPoint()), control->size());
            QVERIFY2(area->viewport()->rect().contains(shown),
                     qPrintable(QStringLiteral("%1 at %2..%3 of %4")
                                    .arg(QLatin1String(name))
                                    .arg(shown.top())
                                    .arg(shown.bottom())
                                    .arg(area->viewport()->height())));
        }
    }

private:
    QSize m_physical;
    qreal m_scale;
};

int main(int argc, char **argv)
{
    const QRegularExpressionMatch screen = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)@([\\d.]+)$"))
                                               .match(QString::fromLatin1(argc > 1 ? argv[1] : ""));
    if (!screen.hasMatch()) {
        qCritical("usage: test_window_size WIDTHxHEIGHT@SCALE [test options]");
        return 2;
    }
    const QSize physical(screen.captured(1).toInt(), screen.captured(2).toInt());
    const qreal scale = screen.captured(3).toDouble();

    // Lives until main returns, so the file is there when QApplication reads it.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    // The size is in physical pixels with a ratio of 1; the scale comes from QT_SCALE_FACTOR alone
    // and so is not applied twice.
    const QJsonObject simulated{{"name", "Simulated"},
                                {"x", 0},
                                {"y", 0},
                                {"width", physical.width()},
                                {"height", physical.height()},
                                {"logicalDpi", 96},
                                {"logicalBaseDpi", 96},
                                {"dpr", 1}};
    file.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{simulated}}}).toJson());
    // Closing writes out what QFile still buffers, before Qt opens the file.
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));

    // The screen argument is this program's own; QtTest reads the rest.
    std::vector<char *> rest{argv[0]};
    for (int i = 2; i < argc; ++i)
        rest.push_back(argv[i]);
    // QApplication keeps a reference to this count and lowers it when it takes options of its own,
    // so it has to outlive the application.
    int restCount = static_cast<int>(rest.size());
    QApplication application(restCount, rest.data());
    AppTheme::lightTheme().apply(application);
    TestWindowSize test(physical, scale);
    return QTest::qExec(&test, restCount, rest.data());
}

#include "test_window_size.moc"
