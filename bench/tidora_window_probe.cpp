#include "first_frame.h"
#include "providers/sorting_provider.h"
#include "repaint_counter.h"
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

// Picks the folder as "Browse" does once the dialog answers, switches the dry run off as its box
// does, and sorts as the button does; counts the frames that repainted the preview card.
int countRepaints(TidoraApp &tidora, const QString &folder)
{
    SortingProvider &provider = *tidora.sortingProvider();
    QWidget *card = tidora.homeScreen()->findChild<PreviewSection *>();
    if (!card)
        return 2;
    settle(100);
    provider.setSelectedFolder(folder);
    QEventLoop scanned;
    QObject::connect(&provider, &SortingProvider::changed, &scanned, [&] {
        if (!provider.isScanning())
            scanned.quit();
    });
    if (provider.isScanning())
        scanned.exec();
    provider.toggleDryRun(false);
    // Whatever the scan left to draw is drawn before the count starts.
    settle(50);

    RepaintCounter counter(*card);
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<> run = provider.sortFiles();
    QCoro::waitFor(run);
    const double milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // The results are drawn after the run's last step: that frame belongs to the run too.
    settle(50);
    std::printf("%d %.3f %s\n", counter.frames(), milliseconds, qPrintable(provider.statusMessage()));
    return 0;
}

} // namespace

// Tidora's window as the program starts it. Without arguments it ends at its first frame; with
// --repaints FOLDER it sorts the folder for real and prints the preview card's frames, the run's
// length in milliseconds and the final status.
int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    TidoraApp tidora(application);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--repaints")) {
        tidora.show();
        return countRepaints(tidora, arguments[2]);
    }
    tidora.show();
    new FirstFrame(*tidora.homeScreen());
    return QApplication::exec();
}
