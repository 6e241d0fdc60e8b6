#pragma once

#include "services/files/file_mover.h"
#include "services/files/freedesktop_trash.h"
#include "services/journal/journal.h"
#include "services/journal/run_folders.h"

#include <QCoreApplication>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class FileSystem;
class JournalLock;

// Takes one journaled run back: each file it moved goes back to its name in the folder with the same
// safe move as a sort (or the next numbered name when that is taken now); a file that is no longer
// where the run put it, or that changed since, is left alone. Journaled a batch at a time like the
// sort, so that undoing twice changes nothing and an undo cut short is finished by the next one.
// Every call blocks: they are made on a worker thread, one after another.
class UndoJob
{
    Q_DECLARE_TR_FUNCTIONS(UndoJob)

public:
    struct Progress
    {
        qint64 done = 0; // files restored or left alone, earlier undos of the run included
        qint64 total = 0;
        qint64 restored = 0;
        qint64 notRestored = 0;
    };

    UndoJob(std::shared_ptr<Journal> journal, std::shared_ptr<FileSystem> fileSystem, qint64 run,
            std::shared_ptr<Clock> clock);
    ~UndoJob();
    UndoJob(const UndoJob &) = delete;
    UndoJob &operator=(const UndoJob &) = delete;

    // Reads the run, finishes what an earlier undo or sort of it left cut short, and claims it. Gives
    // why the run cannot be undone, for the user.
    std::optional<QString> start();
    // Restores the next `count` files; gives why the undo had to stop, for the user.
    std::optional<QString> runBatch(qsizetype count);
    bool atEnd() const { return static_cast<std::size_t>(m_next) >= m_pending.size(); }
    // After the last batch, or after a batch that stopped: removes the category folders the run made
    // that are empty now, and ends the undo in the journal. Gives why files were left for a later
    // undo: a folder or file that could not be looked at.
    std::optional<QString> finish();

    Progress progress() const { return m_progress; }
    const JournalRun &run() const { return m_files.run; }

    // The whole undo at once, for callers without an event loop to keep turning: `report` is called
    // after each batch.
    static std::optional<QString> undo(std::shared_ptr<Journal> journal,
                                       std::shared_ptr<FileSystem> fileSystem, qint64 run,
                                       std::shared_ptr<Clock> clock,
                                       const std::function<void(const Progress &)> &report = {},
                                       Progress *result = nullptr);

private:
    // Makes the subfolders the run removed again, the outer ones first, with their mode; their
    // times are set once their files are back. Gives why the journal could not say so.
    std::optional<QString> makeRemovedFolders();
    void restoreFolderTimes();
    // The folder a file of a subfolder goes back into, made when it is missing; null and the
    // error in `error` when it cannot be.
    const OpenFolder *folderFor(const QByteArray &name, int &error);
    void removeMadeLevels();
    // Gives the reason when no later file could be moved back either.
    std::optional<QString> restore(JournalFile &file);
    void restoreFromTrash(JournalFile &file);

    std::shared_ptr<Journal> m_journal;
    std::shared_ptr<FileSystem> m_fs;
    qint64 m_runId;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<JournalLock> m_lock;
    RunFolders m_folders;
    FileMover m_mover;
    FreedesktopTrash m_trash;
    Journal::RunFiles m_files;
    std::vector<std::size_t> m_pending; // the files still to take back, in the run's order
    qsizetype m_next = 0;
    bool m_started = false;
    bool m_stopped = false;
    std::optional<QString> m_unreachable; // the first file the undo could not look for
    Progress m_progress;
    // The subfolder the last file of one went back into: files of one folder come one after another.
    QByteArray m_backPath;
    OpenFolder m_back;
};
