#pragma once

#include "models/file_move_operation.h"
#include "models/identical_action.h"
#include "services/files/file_mover.h"
#include "services/files/file_system.h"
#include "services/sorting/in_use_guard.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class FreedesktopTrash;
class RuleSet;

// How a SortJob treats files that may be in use. Declared outside the job so that its defaults are
// complete where the constructor's default argument needs them.
struct SortJobOptions
{
    // An automatic run also leaves a file that changed a moment ago where nothing could check
    // whether it is in use: nobody has seen the plan.
    bool automatic = false;
    std::shared_ptr<InUseGuard> guard = nullptr; // the system's lease when empty
    std::shared_ptr<Clock> clock = nullptr;      // the system's clock when empty
    // The rule set whose categories the plan refers to, kept for the run's life.
    std::shared_ptr<const RuleSet> rules = nullptr;
    // What becomes of a file that is the same as the one at its destination, or as a file of the
    // folder whose name it numbers ("report (1).pdf" of "report.pdf"), unless the rule that placed
    // it says otherwise.
    IdenticalAction identical = IdenticalAction::keepBoth;
    std::shared_ptr<FreedesktopTrash> trash = nullptr; // the user's own when empty
};

// Carries out one sort run's plan on a worker thread, a batch of entries at a time, so that the
// user-interface thread pays one thread hop per batch rather than one per file. The batches of
// one run must run one after another, in order, on one thread at a time.
class SortJob
{
    Q_DECLARE_TR_FUNCTIONS(SortJob)

public:
    enum class Outcome : quint8
    {
        sourceMissing, // no file at the source any more: counted as failed, no progress shown
        moved,
        failed,
        inUse,     // being written by another process, or a download under way: left in place
        identical, // the same as another file (`identicalTo`): left in place
        trashed,   // the same as another file: put in the Trash, at `destination` (an absolute path)
    };

    // What became of one entry.
    struct FileResult
    {
        Outcome outcome = Outcome::failed;
        QByteArray destination;      // the name the file got, relative to the folder; empty unless moved
        int error = 0;               // the errno of a failure, or 0
        QString reason;              // why the file was not moved, for the user; empty when it was
        FileIdentity placed;         // a moved link: the new one, made in the category folder
        QByteArray identicalTo = {}; // the file it is the same as, relative to the folder
    };

    struct Batch
    {
        std::vector<FileResult> results;  // one per entry handled, from the batch's first entry on
        std::optional<QString> stopError; // the run stops at the entry after the last result
    };

    using Options = SortJobOptions;

    SortJob(std::shared_ptr<FileSystem> fileSystem, QList<FileMoveOperation> plan, Options options = {});
    ~SortJob();
    SortJob(const SortJob &) = delete;
    SortJob &operator=(const SortJob &) = delete;

    qsizetype size() const { return m_plan.size(); }
    const FileMoveOperation &entry(qsizetype i) const { return m_plan.at(i); }

    // Handles entries [begin, end). Does nothing once an earlier batch has stopped the run.
    Batch runBatch(qsizetype begin, qsizetype end);

    // From any thread: the run finishes the file under way and moves nothing after it. The batch
    // then ends early, with results for the files it handled only.
    void requestStop() { m_stopRequested.store(true, std::memory_order_relaxed); }
    bool stopRequested() const { return m_stopRequested.load(std::memory_order_relaxed); }

private:
    static FileResult inUse();
    FileResult move(qsizetype index, std::optional<QString> &stopError);
    // What `action` makes of the file at `source` once it was found the same as `identicalTo`;
    // none when it changed since, and so is moved as any other file. `heldFile` is the file held
    // free of writers, if any.
    std::optional<FileResult> actOnIdentical(const QByteArray &source,
                                             const IdenticalFiles::Comparison &comparison,
                                             const QByteArray &identicalTo, const FileIdentity &heldFile,
                                             IdenticalAction action);
    // The entry whose name `index`'s numbers, when both are in the plan: "report.pdf" of
    // "report (1).pdf". Found for the whole plan at the first call.
    std::optional<qsizetype> plainOf(qsizetype index);
    // A copy of another file of the folder: compared with it where it is now.
    std::optional<FileResult> asCopyInFolder(qsizetype index, const QByteArray &source,
                                             const FileIdentity &heldFile, IdenticalAction action,
                                             std::optional<QString> &stopError);
    FileResult moveLink(const FileMoveOperation &entry, const QByteArray &source,
                        std::optional<QString> &stopError);
    // The text that leads from `category` where the link led from the folder, or to the new place
    // of the file it led to when this run moved that.
    int linkTextIn(const OpenFolder &category, const FileMoveOperation::Link &link, QByteArray &text);
    // Runs `move` into the entry's category folder, once more should that folder be found gone.
    FileResult intoCategory(const FileMoveOperation &entry, std::optional<QString> &stopError,
                            const std::function<FileMover::Result(const OpenFolder &category)> &move);
    // A link whose file this run has moved.
    bool followsItsFile(const FileMoveOperation &entry) const;
    // Whether a file that could not be held free of writers may move all the same.
    bool movableUnchecked(const FileSystem::Status &found) const;
    struct Destination
    {
        OpenFolder folder;
        QByteArray encoded; // its path relative to the folder, as the file system takes it
    };
    // The entry's destination folder, opened (and made) at its first file and kept open for the run,
    // with every level above it, so that a link put in their place later cannot lead the files
    // anywhere else; null after a stop error.
    const Destination *destinationFolder(const FileMoveOperation &entry, std::optional<QString> &stopError);
    bool openLevel(const OpenFolder &parent, const QByteArray &name, OpenFolder &folder, const QString &path,
                   std::optional<QString> &stopError);
    void closeDestinations();

    std::shared_ptr<FileSystem> m_fileSystem;
    bool m_automatic;
    std::shared_ptr<InUseGuard> m_guard;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<const RuleSet> m_rules;
    FileMover m_mover;
    QList<FileMoveOperation> m_plan;
    OpenFolder m_folder;
    // By path relative to the folder; a map, so that a level stays where it is while others are added.
    std::map<QString, Destination> m_destinations;
    QSet<QByteArray> m_linkTargets;               // the planned files that planned links lead to
    QHash<QByteArray, QByteArray> m_movedTargets; // those of them moved, with where to
    bool m_opened = false;
    bool m_folderMissing = false;
    bool m_stopped = false;
    std::atomic<bool> m_stopRequested{false};
    IdenticalAction m_identical;
    std::shared_ptr<FreedesktopTrash> m_trash;
    std::optional<QHash<qsizetype, qsizetype>> m_plainOf; // numbered entry to plain entry
    QSet<qsizetype> m_plains;                             // entries that others number
    QHash<qsizetype, QByteArray> m_placed;                // where those went, relative to the folder
};
