/*
 * Scans a folder, orders the plan by file name and sorts it as one batch on a worker thread, while
 * the caller waits on a future for a limited time. The names are copied out before the plan is
 * moved into the job, so names and results run in the same order.
 */
#include "bounded_sort.h"

#include "services/sorting/folder_scan_job.h"

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

BoundedSort::Run BoundedSort::run(const std::shared_ptr<FileSystem> &fileSystem, const QString &folder,
                                  SortJob::Options options, std::chrono::seconds limit,
                                  const std::function<void()> &planned)
{
    std::promise<Run> promise;
    std::future<Run> result = promise.get_future();
    std::thread worker([&promise, &planned, fileSystem, folder, options = std::move(options)] {
        Run run;
        // Stays false: only the time limit below ends a run early.
        const std::atomic<bool> cancelled = false;
        FolderScanJob::Result scan = FolderScanJob::run(*fileSystem, folder, cancelled);
        run.scanError = scan.error;
        // By name, so that tests know which file comes first whatever the order of the listing.
        std::sort(scan.plan.begin(), scan.plan.end(),
                  [](const FileMoveOperation &a, const FileMoveOperation &b) {
                      return a.fileName() < b.fileName();
                  });
        for (const FileMoveOperation &entry : scan.plan)
            run.names.append(entry.fileName());
        if (planned)
            planned();
        SortJob job(fileSystem, std::move(scan.plan), options);
        SortJob::Batch batch = job.runBatch(0, job.size());
        run.results = std::move(batch.results);
        run.stopError = std::move(batch.stopError);
        promise.set_value(std::move(run));
    });
    // The worker refers to the promise and `planned` in this frame, so the function may return
    // only after the join. On a timeout qFatal ends the program instead of returning.
    if (result.wait_for(limit) != std::future_status::ready)
        qFatal("The sort run of %s did not end within %lld s", qPrintable(folder),
               static_cast<long long>(limit.count()));
    worker.join();
    return result.get();
}
