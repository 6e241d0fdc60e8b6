/*
 * Times the moves of one folder through the core's SortJob, with either the lease guard or a guard
 * that does nothing put into the same options. The scan that makes the plan ends before the clock
 * starts, and the results are checked after it is read, so neither is part of the figure. A failed
 * scan, a file not moved or a batch cut short ends the benchmark instead of giving a time.
 */
#include "in_use_runs.h"

#include "bench_failure.h"
#include "services/files/posix_file_system.h"
#include "services/sorting/folder_scan_job.h"
#include "services/sorting/lease_in_use_guard.h"
#include "services/sorting/sort_job.h"

#include <QElapsedTimer>
#include <atomic>

namespace {

// Checks nothing and holds nothing: the sort as it was before files in use were looked for.
class NoGuard : public InUseGuard
{
public:
    Verdict hold(const OpenFolder &, const QByteArray &) override { return Verdict::unchecked; }
    bool writerWaiting() override { return false; }
    void release() override {}
};

} // namespace

double InUseRuns::sortMilliseconds(const QString &folder, bool checked)
{
    const auto fileSystem = std::make_shared<PosixFileSystem>();
    const std::atomic<bool> cancelled(false);
    const FolderScanJob::Result scanned = FolderScanJob::run(*fileSystem, folder, cancelled);
    if (scanned.outcome != FolderScanJob::Outcome::planned)
        BenchFailure::fail("the scan for the in-use figure failed");
    SortJobOptions options;
    // The two pointers have different types, so one is made a pointer to the base class to give
    // the conditional a common type.
    options.guard = checked ? std::shared_ptr<InUseGuard>(std::make_shared<LeaseInUseGuard>())
                            : std::make_shared<NoGuard>();
    SortJob job(fileSystem, scanned.plan, options);
    QElapsedTimer clock;
    clock.start();
    const SortJob::Batch batch = job.runBatch(0, job.size());
    const double milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    for (const SortJob::FileResult &result : batch.results) {
        if (result.outcome != SortJob::Outcome::moved)
            BenchFailure::fail("a file did not move in the in-use figure: " + result.reason.toStdString());
    }
    // The loop above sees only the results there are; a batch that stopped early with every result
    // moved would pass it.
    if (batch.results.size() != static_cast<std::size_t>(job.size()))
        BenchFailure::fail("the in-use figure's sort stopped early");
    return milliseconds;
}
