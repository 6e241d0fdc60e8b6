#include "sorting_runs.h"

#include "providers/sorting_provider.h"

#include <QTest>
#include <qcoro/qcorotask.h>

bool SortingRuns::chooseFolder(SortingProvider &provider, const QString &folder)
{
    provider.setSelectedFolder(folder);
    return QTest::qWaitFor([&] { return !provider.isScanning(); }, 60000);
}

void SortingRuns::sortForReal(SortingProvider &provider)
{
    provider.toggleDryRun(false);
    QCoro::waitFor(provider.sortFiles());
}

bool SortingRuns::scanAndSort(SortingProvider &provider, const QString &folder)
{
    if (!chooseFolder(provider, folder))
        return false;
    sortForReal(provider);
    return true;
}
