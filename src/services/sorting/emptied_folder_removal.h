#pragma once

#include "services/journal/journal_folder.h"
#include "services/sorting/sort_job.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class FileSystem;
class Journal;

// Removes the subfolders of a sort run's folder that the run emptied: each folder it moved a file
// out of, and each above it up to the chosen folder, once nothing at all is left in it (a hidden
// file keeps it). Deepest first, each level journaled before its removal, and each removed by
// rmdir on its own name in the folder above it, which the system refuses for a folder that holds
// anything, a link or a mount point. The chosen folder itself and the run's destinations stay.
//
// Every call is made on the worker thread that carries the run out: around each batch, then once
// after the last one, before the run's end is journaled.
class EmptiedFolderRemoval
{
    Q_DECLARE_TR_FUNCTIONS(EmptiedFolderRemoval)

public:
    // `kept`: folders, relative to the run's folder, never removed, nor any level above them.
    EmptiedFolderRemoval(std::shared_ptr<Journal> journal, std::shared_ptr<FileSystem> fileSystem,
                         std::shared_ptr<const SortJob> job, const QStringList &kept);
    ~EmptiedFolderRemoval();
    EmptiedFolderRemoval(const EmptiedFolderRemoval &) = delete;
    EmptiedFolderRemoval &operator=(const EmptiedFolderRemoval &) = delete;

    // Takes the times of the folders the batch's files are about to leave, which their moves change.
    void beforeBatch(qsizetype begin, qsizetype end);
    void afterBatch(qsizetype begin, const SortJob::Batch &batch);

    // Removes them, journaled with the run `run`; gives how many were removed.
    qint64 run(qint64 run);
    // Why it stopped before every emptied folder was looked at, for the user.
    const std::optional<QString> &problem() const { return m_problem; }

private:
    void keep(const QByteArray &destination);
    // Removes the folders of one depth that hold nothing now, journaled before and after; false when
    // the journal cannot be written, and nothing more is removed.
    bool removeLevel(const std::vector<QByteArray> &level);

    std::shared_ptr<Journal> m_journal;
    std::shared_ptr<FileSystem> m_fs;
    std::shared_ptr<const SortJob> m_job;
    OpenFolder m_root;
    qint64 m_run = 0;
    QHash<QByteArray, FileSystem::FolderAttributes> m_before; // each source folder, as the run found it
    QSet<QByteArray> m_emptied;
    QSet<QByteArray> m_kept;
    qint64 m_removed = 0;
    std::optional<QString> m_problem;
};
