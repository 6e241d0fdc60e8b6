#include "first_frame.h"
#include "providers/sorting_provider.h"
#include "repaint_counter.h"
#include "resident_size.h"
#include "screens/home_screen.h"
#include "tidora_app.h"
#include "widgets/preview_section.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

// Runs the event loop for a while, so that whatever is due to be drawn is drawn.
void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Picks the folder as "Browse" does once the dialog answers, waits for the plan, and switches the
// dry run off as its box does.
void planForReal(SortingProvider &provider, const QString &folder)
{
    provider.setSelectedFolder(folder);
    QEventLoop scanned;
    QObject::connect(&provider, &SortingProvider::changed, &scanned, [&] {
        if (!provider.isScanning())
            scanned.quit();
    });
    if (provider.isScanning())
        scanned.exec();
    provider.toggleDryRun(false);
    // Whatever the scan left to draw is drawn before going on.
    settle(50);
}

// Sorts as the button does, and waits until the results are drawn; returns the run's length.
double sort(SortingProvider &provider)
{
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<> run = provider.sortFiles();
    QCoro::waitFor(run);
    const double milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    settle(50);
    return milliseconds;
}

} // namespace

// Tidora's window as the program starts it. Without arguments it ends at its first frame. With
// --repaints FOLDER it sorts the folder for real and prints the frames that repainted the preview
// card (the results' frame included), the milliseconds from the first of them to the last, the
// run's length in milliseconds and the final status. With
// --memory FOLDER it does the same and prints the peak resident size gained over the idle window,
// in bytes, and the final status.
int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    TidoraApp tidora(application);
    tidora.show();
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        new FirstFrame(*tidora.homeScreen());
        return QApplication::exec();
    }
    SortingProvider &provider = *tidora.sortingProvider();
    settle(100);
    if (arguments[1] == QLatin1String("--memory")) {
        const long long idle = ResidentSize::peakBytes();
        planForReal(provider, arguments[2]);
        sort(provider);
        std::printf("%lld %s\n", ResidentSize::peakBytes() - idle, qPrintable(provider.statusMessage()));
        return 0;
    }
    auto *card = tidora.homeScreen()->findChild<PreviewSection *>();
    if (arguments[1] != QLatin1String("--repaints") || !card)
        return 2;
    planForReal(provider, arguments[2]);
    RepaintCounter counter(*card);
    const double milliseconds = sort(provider);
    std::printf("%d %.3f %.3f %s\n", counter.frames(), counter.spanMilliseconds(), milliseconds,
                qPrintable(provider.statusMessage()));
    return 0;
}
