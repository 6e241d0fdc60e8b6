// Sorts the folder named on its command line for real, as the window would, and says when its
// sort run starts, so that the crash test can kill it at a moment of its choosing.
#include "providers/sorting_provider.h"

#include <QCoreApplication>
#include <cstdio>
#include <qcoro/qcorotask.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    SortingProvider provider;
    provider.setSelectedFolder(QString::fromLocal8Bit(argv[1]));
    while (provider.isScanning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    provider.toggleDryRun(false);
    std::puts("sorting");
    std::fflush(stdout);
    QCoro::waitFor(provider.sortFiles());
    std::puts(qPrintable(provider.statusMessage()));
    return 0;
}
