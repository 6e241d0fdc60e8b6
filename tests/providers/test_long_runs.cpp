#include "providers/sorting_provider.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"

#include <QDirIterator>
#include <QtTest>
#include <qcoro/qcorotask.h>
#include <unistd.h>

namespace {

constexpr int cycleCount = 1000;
constexpr int filesPerCycle = 20;
const QStringList extensions = {"jpg", "pdf", "mp4", "zip", "mp3", "cpp", "bin", "txt"};

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

int sortedFiles(const TempFolder &folder)
{
    int count = 0;
    for (QDirIterator it(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        it.next();
        count += it.fileInfo().dir().path() == folder.path() ? 0 : 1;
    }
    return count;
}

} // namespace

// One provider over many cycles of refilled folders, as a folder sorted on a timer for weeks.
class TestLongRuns : public QObject
{
    Q_OBJECT

private slots:
    void aThousandScanAndSortCyclesLoseNothingAndStopGrowing()
    {
        TempFolder folders[2];
        SortingProvider provider;
        qint64 residentAfterWarmUp = 0;
        int sortedSinceClearing = 0;
        for (int cycle = 1; cycle <= cycleCount; ++cycle) {
            // Two folders in turn, so that every cycle begins a new plan.
            TempFolder &folder = folders[cycle % 2];
            for (int i = 0; i < filesPerCycle; ++i)
                folder.write(
                    QStringLiteral("file %1.%2").arg(i).arg(extensions[(cycle + i) % extensions.size()]));
            QVERIFY(SortingRuns::chooseFolder(provider, folder.path()));
            QCOMPARE(provider.previewFiles().size(), filesPerCycle);
            if (cycle % 100 == 0) {
                provider.toggleDryRun(true);
                QCoro::waitFor(provider.sortFiles());
                QCOMPARE(
                    provider.statusMessage(),
                    QStringLiteral("Dry run completed - Preview %1 files to be sorted").arg(filesPerCycle));
            }
            SortingRuns::sortForReal(provider);
            QCOMPARE(provider.statusMessage(),
                     QStringLiteral("Successfully sorted %1 files!").arg(filesPerCycle));
            sortedSinceClearing += filesPerCycle;
            // Names repeat, so the category folders fill with numbered names until they are cleared.
            if (cycle % 20 == 0) {
                QCOMPARE(sortedFiles(folders[0]) + sortedFiles(folders[1]), sortedSinceClearing);
                for (TempFolder &each : folders) {
                    for (const QString &name : each.list())
                        QVERIFY(QDir(each.filePath(name)).removeRecursively());
                }
                sortedSinceClearing = 0;
            }
            if (cycle == cycleCount / 10)
                residentAfterWarmUp = residentBytes();
        }
        const qint64 residentAtEnd = residentBytes();
        qInfo("%d cycles of %d files: resident memory %lld KiB after %d cycles, %lld KiB after %d",
              cycleCount, filesPerCycle, residentAfterWarmUp / 1024, cycleCount / 10, residentAtEnd / 1024,
              cycleCount);
#if !defined(TIDORA_SANITIZED)
        // The sanitizers hold freed memory back on purpose; elsewhere a leak of a plan or a run per
        // cycle would pass this bound long before the last cycle.
        QVERIFY2(residentAtEnd - residentAfterWarmUp < 1 << 20, "memory keeps growing from cycle to cycle");
#endif
    }
};

QTEST_GUILESS_MAIN(TestLongRuns)
#include "test_long_runs.moc"
