#include "tidora_runs.h"

#include "bench_failure.h"
#include "providers/sorting_provider.h"
#include "resident_size.h"
#include "stall_watch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <qcoro/qcorotask.h>

namespace {

void waitUntilScanned(SortingProvider &provider)
{
    if (!provider.isScanning())
        return;
    QEventLoop loop;
    QObject::connect(&provider, &SortingProvider::changed, &loop, [&] {
        if (!provider.isScanning())
            loop.quit();
    });
    loop.exec();
}

int totalMoved(const SortingProvider &provider)
{
    int moved = 0;
    for (const auto &entry : provider.categoryStats())
        moved += entry.second;
    return moved;
}

void requireFullSort(const SortingProvider &provider, int planned)
{
    const QString expected = QStringLiteral("Successfully sorted %1 files!").arg(planned);
    if (provider.statusMessage() != expected || totalMoved(provider) != planned)
        BenchFailure::fail("Tidora's sort ended with \"" + provider.statusMessage().toStdString() +
                           "\", not \"" + expected.toStdString() + "\"");
}

} // namespace

TidoraRuns::Timing TidoraRuns::scan(const QString &folder, bool watchStalls)
{
    SortingProvider provider;
    StallWatch stalls;
    if (watchStalls)
        stalls.start();
    QElapsedTimer clock;
    clock.start();
    provider.setSelectedFolder(folder);
    waitUntilScanned(provider);
    Timing timing;
    timing.milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    timing.longestStallMs = stalls.stop();
    timing.files = static_cast<int>(provider.previewFiles().size());
    return timing;
}

TidoraRuns::Timing TidoraRuns::sort(const QString &folder, bool watchStalls)
{
    SortingProvider provider;
    provider.setSelectedFolder(folder);
    waitUntilScanned(provider);
    provider.toggleDryRun(false);
    const int planned = static_cast<int>(provider.previewFiles().size());

    StallWatch stalls;
    if (watchStalls)
        stalls.start();
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<> run = provider.sortFiles();
    QCoro::waitFor(run);
    Timing timing;
    timing.milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    timing.longestStallMs = stalls.stop();
    requireFullSort(provider, planned);
    timing.files = planned;
    return timing;
}

long long TidoraRuns::peakMemoryGrowth(const QString &folder)
{
    SortingProvider provider;
    QCoreApplication::processEvents();
    const long long idle = ResidentSize::peakBytes();
    provider.setSelectedFolder(folder);
    waitUntilScanned(provider);
    provider.toggleDryRun(false);
    const int planned = static_cast<int>(provider.previewFiles().size());
    QCoro::Task<> run = provider.sortFiles();
    QCoro::waitFor(run);
    requireFullSort(provider, planned);
    return ResidentSize::peakBytes() - idle;
}
