#pragma once

#include "models/file_move_operation.h"
#include "services/files/file_system.h"

#include <QList>
#include <QString>
#include <atomic>

// Lists a folder and reads the lengths of its files in one go on a worker thread, so that the
// user-interface thread pays one thread hop per scan rather than one per file.
class FolderScanJob
{
public:
    enum class Outcome
    {
        planned,
        folderMissing,
        failed
    };

    struct Result
    {
        Outcome outcome = Outcome::planned;
        QList<FileMoveOperation> plan; // on a failure, the entries planned before it
        QString error;
    };

    // Stops early, with whatever it has, once `cancelled` is set.
    static Result run(FileSystem &fileSystem, const QString &folder, const std::atomic<bool> &cancelled);
};
