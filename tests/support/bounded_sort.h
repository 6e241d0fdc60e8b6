#pragma once

#include "services/sorting/sort_job.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class FileSystem;

// A scan and a real sort run of one folder on a worker thread, as the program makes them, without
// the provider around them: the tests see every file's result with its reason. A run that has not
// ended after `limit` ends the test program with a message, rather than letting the test hang.
class BoundedSort
{
public:
    struct Run
    {
        QString scanError;                        // empty when the scan planned the folder
        std::vector<SortJob::FileResult> results; // in the order of the plan: by file name
        std::optional<QString> stopError;
        QStringList names; // the planned file names, in the order of the results
    };

    // `planned` runs between the scan and the sort, as another program's work before the run starts.
    static Run run(const std::shared_ptr<FileSystem> &fileSystem, const QString &folder,
                   SortJob::Options options = {}, std::chrono::seconds limit = std::chrono::seconds(60),
                   const std::function<void()> &planned = {});
};
