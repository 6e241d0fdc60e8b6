#pragma once

#include "models/file_move_operation.h"
#include "services/files/file_mover.h"
#include "services/files/file_system.h"

#include <QList>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

// Carries out one sort run's plan on a worker thread, a batch of entries at a time, so that the
// user-interface thread pays one thread hop per batch rather than one per file. The batches of
// one run must run one after another, in order, on one thread at a time.
class SortJob
{
public:
    enum class Outcome : quint8
    {
        sourceMissing, // no file at the source any more: counted as failed, no progress shown
        moved,
        failed,
    };

    // What became of one entry.
    struct FileResult
    {
        Outcome outcome = Outcome::failed;
        QByteArray destination; // the name the file got, relative to the folder; empty unless moved
        int error = 0;          // the errno of a failure, or 0
        QString reason;         // why the file was not moved, for the user; empty when it was
    };

    struct Batch
    {
        std::vector<FileResult> results;  // one per entry handled, from the batch's first entry on
        std::optional<QString> stopError; // the run stops at the entry after the last result
    };

    SortJob(std::shared_ptr<FileSystem> fileSystem, QList<FileMoveOperation> plan);
    ~SortJob();
    SortJob(const SortJob &) = delete;
    SortJob &operator=(const SortJob &) = delete;

    qsizetype size() const { return m_plan.size(); }
    const FileMoveOperation &entry(qsizetype i) const { return m_plan.at(i); }

    // Handles entries [begin, end). Does nothing once an earlier batch has stopped the run.
    Batch runBatch(qsizetype begin, qsizetype end);

private:
    FileResult move(const FileMoveOperation &entry, std::optional<QString> &stopError);
    // The category's folder, opened (and made) at its first file and kept open for the run, so that
    // a link put in its place later cannot lead the files anywhere else; null after a stop error.
    const OpenFolder *categoryFolder(const FileMoveOperation &entry, std::optional<QString> &stopError);

    std::shared_ptr<FileSystem> m_fileSystem;
    FileMover m_mover;
    QList<FileMoveOperation> m_plan;
    OpenFolder m_folder;
    std::array<OpenFolder, 7> m_categoryFolders;
    bool m_opened = false;
    bool m_folderMissing = false;
    bool m_stopped = false;
};
