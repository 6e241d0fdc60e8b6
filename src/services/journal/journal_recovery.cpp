/*
 * Settles sort and undo runs that were cut off, by comparing what the journal recorded with what
 * is on the disk now. recoverAll() tries to take over the lock of each unfinished run, reads the
 * run's files and hands them to settle(). That works in a fixed order: the open sort batch, the
 * open undo batch, the folders about to be removed, and last the end of the run. What one stage
 * finds is written to the journal before the next begins, and an error returns at once, so a run
 * is not ended while part of it is unsettled. An undo that was under way is settled but not
 * finished here: its run's id goes back to the caller.
 */
#include "services/journal/journal_recovery.h"

#include "services/clock.h"
#include "services/files/file_name_codec.h"
#include "services/files/file_system.h"
#include "services/files/file_system_error.h"
#include "services/files/folder_levels.h"
#include "services/files/freedesktop_trash.h"
#include "services/journal/interrupted_move.h"
#include "services/journal/journal_codec.h"
#include "services/journal/journal_lock.h"
#include "services/journal/journal_time.h"
#include "services/journal/run_folders.h"

#include <cerrno>
#include <chrono>
#include <map>
#include <unistd.h>

namespace {

// The part of a destination after its folder.
QByteArray nameIn(const QByteArray &destination)
{
    // With no slash, lastIndexOf() gives -1 and the whole name comes back; "Pictures/photo_1.jpg"
    // gives "photo_1.jpg".
    return destination.mid(destination.lastIndexOf('/') + 1);
}

QByteArray folderOf(const QByteArray &destination)
{
    // Cuts at the last slash, so a destination several levels deep keeps them: "Work/Bills/a.pdf"
    // gives "Work/Bills".
    return destination.left(destination.lastIndexOf('/'));
}

// The folder a file was to be moved into.
QByteArray intendedFolder(const JournalFile &file)
{
    // A rule's folder goes before the category's, which serves only when no rule named one.
    return file.folder.isEmpty() ? JournalCodec::folderName(file.category) : file.folder;
}

// Each category folder and each other destination once, the folder last: where a cut batch may
// have left hidden copies.
void sweepAll(InterruptedMove &moves, RunFolders &folders)
{
    // Called for its effect on `folders`, the result being dropped: the loop below goes through
    // what opened() lists afterwards.
    for (const FileCategoryConfig *record : FileCategoryConfig::allCategories())
        folders.category(record->category);
    for (const OpenFolder *destination : folders.opened())
        moves.sweep(*destination);
    moves.sweep(folders.folder());
}

} // namespace

QString JournalRecovery::putBackAs(const QByteArray &name)
{
    return tr("put back as %1, another file having taken its name").arg(FileNameCodec::decode(name));
}

// Settles one file that an undo was taking out of the Trash and returns the outcome it also stores
// in `file`. `none` means the file is still in the Trash; nothing is stored then, so a later undo
// can take it up.
JournalFile::UndoOutcome JournalRecovery::settleFromTrash(JournalFile &file, InterruptedMove &moves,
                                                          const OpenFolder &folder)
{
    const QByteArray &trashed = file.destination;
    const qsizetype slash = trashed.lastIndexOf('/');
    OpenFolder files;
    // A destination without a folder part, or a Trash folder that does not open, ends here as
    // vanished, before any .trashinfo is touched.
    if (slash <= 0 || m_fs.openFolder(FileNameCodec::decode(trashed.left(slash)), files) != 0)
        return file.undo = JournalFile::UndoOutcome::vanished;
    const QByteArray name = trashed.mid(slash + 1);
    // The move ran from the Trash to the run's folder, so `source` below is the Trash and
    // `destination` the folder. The name returned may differ from file.name, which is why
    // restoredTo takes it.
    const InterruptedMove::Place place = moves.settle(files, name, file.placed, &folder, file.name);
    m_fs.closeFolder(files);
    switch (place.where) {
    case InterruptedMove::Where::destination:
        file.undo = JournalFile::UndoOutcome::restored;
        file.restoredTo = place.name;
        break;
    case InterruptedMove::Where::source:
        // Returns before the unlink below, as a file still in the Trash needs its .trashinfo.
        return JournalFile::UndoOutcome::none; // still in the Trash: the undo goes on with it
    case InterruptedMove::Where::gone:
        file.undo = JournalFile::UndoOutcome::vanished;
        break;
    }
    // Out of the Trash: its .trashinfo would point at nothing.
    const QByteArray info =
        trashed.left(trashed.lastIndexOf('/', slash - 1)) + "/info/" + name + ".trashinfo";
    // The path is built by going up one level from the file's folder: ".../Trash/files/a.txt"
    // gives ".../Trash/info/a.txt.trashinfo". The result is not looked at, so a .trashinfo already
    // gone changes nothing.
    unlink(info.constData());
    return file.undo;
}

// True when a batch of either kind was written down but never marked done, which means that its
// files may be anywhere between their two places.
bool JournalRecovery::hasOpenBatch(const Journal::RunFiles &files)
{
    const auto open = [](const Journal::RunFiles::Batch &batch) {
        return !batch.done;
    };
    return std::any_of(files.sortBatches.begin(), files.sortBatches.end(), open) ||
           std::any_of(files.undoBatches.begin(), files.undoBatches.end(), open);
}

// Gives the ids of the runs whose undo was cut off and is now settled; nullopt only when the list
// of unfinished runs cannot be read. A run that fails by itself is passed over and does not stop
// the others.
std::optional<QList<qint64>> JournalRecovery::recoverAll()
{
    const std::optional<QList<JournalRun>> unfinished = m_journal.unfinishedRuns();
    if (!unfinished)
        return std::nullopt;
    QList<qint64> undos;
    // The lock lives until the end of the iteration, so it is held throughout settle() and no
    // other program can take the same run meanwhile.
    for (const JournalRun &run : *unfinished) {
        // A run whose program still holds its lock is still going on.
        const std::unique_ptr<JournalLock> lock = JournalLock::takeOver(m_journal.path(), run.owner);
        if (!lock)
            continue;
        const std::optional<Journal::RunFiles> files = m_journal.runFiles(run.id);
        // settle() returns a message on failure and nullopt on success, so a value here means that
        // the run could not be settled.
        if (!files || settle(*files))
            continue;
        if (run.undoState == JournalRun::UndoState::running)
            undos.append(run.id);
    }
    return undos;
}

// Returns nullopt once the run is settled, otherwise the message of the first error. The order
// matters: endRun() comes last, after each write before it has succeeded.
std::optional<QString> JournalRecovery::settle(const Journal::RunFiles &files)
{
    const JournalRun &run = files.run;
    const auto sortBatch = std::find_if(files.sortBatches.begin(), files.sortBatches.end(),
                                        [](const Journal::RunFiles::Batch &batch) { return !batch.done; });
    const auto undoBatch = std::find_if(files.undoBatches.begin(), files.undoBatches.end(),
                                        [](const Journal::RunFiles::Batch &batch) { return !batch.done; });
    // Only folders whose removal was in doubt are gathered; those in other states, `restoring`
    // among them, stay as the journal has them.
    std::vector<JournalFolder> removing;
    for (const JournalFolder &folder : files.folders) {
        if (folder.state == JournalFolder::State::removing)
            removing.push_back(folder);
    }
    const bool anyOpen =
        sortBatch != files.sortBatches.end() || undoBatch != files.undoBatches.end() || !removing.empty();
    RunFolders folders(m_fs);
    // The folder is opened only when something has to be looked up in it, so a run with nothing
    // open can be ended even if its folder is gone.
    if (anyOpen) {
        if (const int error = folders.open(run.folder); error != 0)
            return FileSystemError::check(run.folder, error);
    }

    if (sortBatch != files.sortBatches.end()) {
        InterruptedMove moves(m_fs, sortBatch->writtenNs);
        // Files the batch put in the Trash, found by the .trashinfo files written since; one written
        // for a file that never arrived is removed.
        const std::vector<FreedesktopTrash::Trashed> trashed =
            FreedesktopTrash().settle(folders.folder(), sortBatch->writtenNs);
        // A copy of the range from `first` up to but not including `end`; the outcomes go back
        // under the same `first`, so the order and number of files must not change.
        std::vector<JournalFile> batch(files.files.begin() + sortBatch->first,
                                       files.files.begin() + sortBatch->end);
        Journal::CategoryCounts counts;
        // The array is indexed by the category's number, so slot and category must agree before
        // the counting below.
        for (std::size_t c = 0; c < counts.size(); ++c)
            counts[c].category = static_cast<FileCategory>(c);
        for (JournalFile &file : batch) {
            // The very file in the Trash went there, though a copy of it with its size and time may
            // be at the destination: the file it was found the same as.
            const auto inTrash = std::find_if(trashed.begin(), trashed.end(), [&file](const auto &t) {
                return t.name == file.name && t.identity.sameFile(file.identity);
            });
            JournalRun::CategoryCount &count = counts[static_cast<std::size_t>(file.category)];
            if (inTrash != trashed.end()) {
                file.outcome = JournalFile::Outcome::trashed;
                file.destination = FileNameCodec::encode(inTrash->path);
                ++count.trashed;
                continue;
            }
            const QByteArray intended = intendedFolder(file);
            // The name may hold a subfolder, as "sub/a.jpg": the source is looked up by the whole
            // of it, the destination by "a.jpg" alone.
            const InterruptedMove::Place place =
                moves.settle(folders.folder(), file.name, file.identity, folders.destination(intended),
                             file.name.mid(file.name.lastIndexOf('/') + 1), !file.linkText.isEmpty());
            switch (place.where) {
            case InterruptedMove::Where::destination:
                file.outcome = JournalFile::Outcome::moved;
                file.destination = intended + '/' + place.name;
                file.placed = place.identity;
                ++count.moved;
                break;
            case InterruptedMove::Where::source:
                file.outcome = JournalFile::Outcome::notReached;
                // An empty name means the file never left its own, and it is counted nowhere. A
                // name given means it came back under another one, recorded as a failure with
                // EEXIST.
                if (!place.name.isEmpty()) {
                    file.outcome = JournalFile::Outcome::failed;
                    file.error = EEXIST;
                    file.reason = putBackAs(place.name);
                    ++count.failed;
                }
                break;
            case InterruptedMove::Where::gone:
                file.outcome = JournalFile::Outcome::sourceMissing;
                file.error = ENOENT;
                file.reason = FileSystemError::systemMessage(ENOENT);
                // A missing source has an outcome of its own but is counted among the failed.
                ++count.failed;
                break;
            }
        }
        // Done once the loop has settled each file of the batch, and before the outcomes are
        // written.
        sweepAll(moves, folders);
        if (!m_journal.writeOutcomes(run.id, sortBatch->first, JournalCodec::encodeOutcomes(batch), counts))
            return m_journal.lastError();
    }

    if (undoBatch != files.undoBatches.end()) {
        InterruptedMove moves(m_fs, undoBatch->writtenNs);
        // Open until the batch is settled: the moves know the folders they looked in by descriptor.
        std::map<QByteArray, OpenFolder> subfolders;
        // Opens each subfolder once and remembers a failure too, as an entry with a negative
        // descriptor that yields null. The pointers handed out stay good while more are added,
        // since a std::map does not move its entries.
        const auto subfolder = [&](const QByteArray &path) -> const OpenFolder * {
            auto found = subfolders.find(path);
            if (found == subfolders.end()) {
                OpenFolder opened;
                FolderLevels::open(m_fs, folders.folder(), path, opened);
                found = subfolders.emplace(path, opened).first;
            }
            return found->second.fd >= 0 ? &found->second : nullptr;
        };
        std::vector<JournalFile> batch;
        for (qint64 i = undoBatch->first; i < undoBatch->end; ++i) {
            const JournalFile &file = files.files[static_cast<std::size_t>(i)];
            // Takes the files the undo had still to deal with, in the order of the run. One that
            // stays at `none` below is kept in the batch and written with the rest, so the
            // positions in the value hold.
            if (file.isUndoable() && file.undo == JournalFile::UndoOutcome::none)
                batch.push_back(file);
        }
        qint64 restored = 0;
        qint64 notRestored = 0;
        for (JournalFile &file : batch) {
            if (file.outcome == JournalFile::Outcome::trashed) {
                const JournalFile::UndoOutcome outcome = settleFromTrash(file, moves, folders.folder());
                // A file still in the Trash comes back as `none` and adds to neither count.
                restored += outcome == JournalFile::UndoOutcome::restored ? 1 : 0;
                notRestored += outcome == JournalFile::UndoOutcome::vanished ? 1 : 0;
                continue;
            }
            const OpenFolder *category = folders.destination(folderOf(file.destination));
            // No folder but an error from unavailable() means out of reach; no folder and no error
            // means it is gone, and its file vanished with it.
            if (!category && folders.unavailable(folderOf(file.destination)) != 0)
                continue; // out of reach now, as a card taken out: left for a later undo
            if (!category) {
                file.undo = JournalFile::UndoOutcome::vanished;
                ++notRestored;
                continue;
            }
            // A file of a subfolder goes back into it, under its own name or a numbered one there.
            const QByteArray back = FolderLevels::folderOf(file.name);
            const OpenFolder *to = back.isEmpty() ? &folders.folder() : subfolder(back);
            const InterruptedMove::Place place =
                moves.settle(*category, nameIn(file.destination), file.placed, to,
                             FolderLevels::nameOf(file.name), !file.linkText.isEmpty());
            // The two places are the other way round from the sort: `source` is where the run put
            // the file, `destination` the folder it came from.
            switch (place.where) {
            case InterruptedMove::Where::destination:
                file.undo = JournalFile::UndoOutcome::restored;
                file.restoredTo = back.isEmpty() ? place.name : back + '/' + place.name;
                ++restored;
                break;
            case InterruptedMove::Where::source:
                if (!place.name.isEmpty()) {
                    file.undo = JournalFile::UndoOutcome::failed;
                    file.undoError = EEXIST;
                    file.undoReason = putBackAs(place.name);
                    ++notRestored;
                }
                break; // where the run put it: the undo goes on with it
            case InterruptedMove::Where::gone:
                file.undo = JournalFile::UndoOutcome::vanished;
                ++notRestored;
                break;
            }
        }
        sweepAll(moves, folders);
        for (auto &[path, opened] : subfolders) {
            if (opened.fd >= 0)
                moves.sweep(opened);
            // Closed only after its sweep, and after the last settle() that was given a pointer to
            // it.
            m_fs.closeFolder(opened);
        }
        std::vector<const JournalFile *> taken;
        for (const JournalFile &file : batch)
            taken.push_back(&file);
        if (!m_journal.writeUndoOutcomes(run.id, undoBatch->id, JournalCodec::encodeUndoOutcomes(taken),
                                         restored, notRestored))
            return m_journal.lastError();
    }

    // A removal is one rmdir: the folder is there as it was, or gone.
    for (JournalFolder &folder : removing) {
        // Only ENOENT proves the removal. Any other error, like a folder that is still there,
        // counts as kept, so an undo will not take it for one the run removed.
        const int error = m_fs.linkStatus(folders.folder(), folder.path).error;
        folder.state = error == ENOENT ? JournalFolder::State::removed : JournalFolder::State::kept;
    }
    if (!removing.empty() && !m_journal.writeFolders(run.id, removing))
        return m_journal.lastError();

    // A run whose sort had already ended keeps its state, even if its undo was cut off; `complete`
    // is passed on as the journal had it.
    if (run.state == JournalRun::State::running &&
        !m_journal.endRun(run.id, JournalRun::State::interrupted, JournalTime::dateOf(m_clock), QString(),
                          run.complete))
        return m_journal.lastError();
    return std::nullopt;
}
