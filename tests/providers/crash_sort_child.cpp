// Sorts the folder named on its command line for real, as the window would, and says when its
// sort run starts, so that the crash test can kill it at a moment of its choosing. With --undo
// first, takes back the newest run of the folder that is not undone yet instead.
#include "providers/sorting_provider.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <qcoro/qcorotask.h>

namespace {

int undoNewest(SortingProvider &provider, const QString &folder)
{
    std::puts("undoing");
    std::fflush(stdout);
    // The recovery at start comes first on the worker, then the undo it finishes, if any.
    const std::optional<QList<JournalRun>> runs = QCoro::waitFor(provider.journalRuns(1000));
    if (!runs)
        return 1;
    const bool resumed = provider.isUndoing();
    while (provider.isUndoing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!resumed) {
        const auto newest = std::find_if(runs->begin(), runs->end(),
                                         [&](const JournalRun &run) { return run.folder == folder; });
        if (newest == runs->end() || newest->isUndone()) {
            std::puts("nothing to undo");
            return 0;
        }
        QCoro::waitFor(provider.undoRun(newest->id));
    }
    std::puts(qPrintable(provider.statusMessage()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool undo = argc == 3 && std::strcmp(argv[1], "--undo") == 0;
    if (argc != 2 && !undo) {
        std::fprintf(stderr, "usage: %s [--undo] FOLDER\n", argv[0]);
        return 2;
    }
    SortingProvider provider;
    const QString folder = QString::fromLocal8Bit(argv[argc - 1]);
    if (undo)
        return undoNewest(provider, folder);
    provider.setSelectedFolder(folder);
    while (provider.isScanning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    provider.toggleDryRun(false);
    std::puts("sorting");
    std::fflush(stdout);
    QCoro::waitFor(provider.sortFiles());
    std::puts(qPrintable(provider.statusMessage()));
    return 0;
}
