#include "sorting_runs.h"

#include "providers/sorting_provider.h"
#include "task_failure.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

bool SortingRuns::chooseFolder(SortingProvider &provider, const QString &folder)
{
    provider.setSelectedFolder(folder);
    // Woken by the scan's own announcement rather than by polling, so that long loops of scans
    // spend no time idle.
    QEventLoop loop;
    QObject::connect(&provider, &SortingProvider::changed, &loop, [&] {
        if (!provider.isScanning())
            loop.quit();
    });
    QTimer deadline; // not a single-shot timer: those would pile up for their whole minute
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(60000);
    if (provider.isScanning())
        loop.exec();
    return !provider.isScanning();
}

void SortingRuns::sortForReal(SortingProvider &provider)
{
    provider.toggleDryRun(false);
    if (const std::optional<QString> failure = failureOf(provider.sortFiles()))
        QTest::qFail(qPrintable("The sort run failed: " + *failure), __FILE__, __LINE__);
}

bool SortingRuns::scanAndSort(SortingProvider &provider, const QString &folder)
{
    if (!chooseFolder(provider, folder))
        return false;
    sortForReal(provider);
    return true;
}
