#include "services/journal/undo_job.h"

#include "services/clock.h"
#include "services/files/file_name_codec.h"
#include "services/files/file_system_error.h"
#include "services/files/folder_levels.h"
#include "services/files/posix_path.h"
#include "services/journal/journal_codec.h"
#include "services/journal/journal_lock.h"
#include "services/journal/journal_recovery.h"
#include "services/journal/journal_time.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

bool isPending(const JournalFile &file)
{
    return file.isUndoable() && file.undo == JournalFile::UndoOutcome::none;
}

void fail(JournalFile &file, int error, const QString &reason)
{
    file.undo = JournalFile::UndoOutcome::failed;
    file.undoError = error;
    file.undoReason = reason;
}

} // namespace

UndoJob::UndoJob(std::shared_ptr<Journal> journal, std::shared_ptr<FileSystem> fileSystem, qint64 run,
                 std::shared_ptr<Clock> clock)
    : m_journal(std::move(journal))
    , m_fs(std::move(fileSystem))
    , m_runId(run)
    , m_clock(std::move(clock))
    , m_folders(*m_fs)
    , m_mover(*m_fs)
{}

UndoJob::~UndoJob()
{
    m_fs->closeFolder(m_back);
}

std::optional<QString> UndoJob::start()
{
    if (!m_journal->open())
        return m_journal->lastError();
    std::optional<Journal::RunFiles> files = m_journal->runFiles(m_runId);
    if (!files)
        return m_journal->lastError();
    const JournalRun &run = files->run;
    const bool unfinished =
        run.state == JournalRun::State::running || run.undoState == JournalRun::UndoState::running;
    if (!unfinished && run.isUndone())
        return tr("the run was undone already");
    // An unfinished sort or undo of the run belongs to the program that holds its lock, if any.
    m_lock = unfinished ? JournalLock::takeOver(m_journal->path(), run.owner)
                        : JournalLock::take(m_journal->path());
    if (!m_lock)
        return unfinished ? tr("the run is still being sorted or undone by another Tidora")
                          : tr("the journal's lock file cannot be made");
    if (unfinished || JournalRecovery::hasOpenBatch(*files)) {
        JournalRecovery recovery(*m_journal, *m_fs, *m_clock);
        if (std::optional<QString> problem = recovery.settle(*files))
            return problem;
        files = m_journal->runFiles(m_runId);
        if (!files)
            return m_journal->lastError();
    }
    m_files = std::move(*files);
    if (const int error = m_folders.open(m_files.run.folder); error != 0)
        return FileSystemError::describe(tr("Cannot open"), m_files.run.folder, error);
    if (!m_journal->beginUndo(m_runId, JournalTime::dateOf(*m_clock), m_lock->token()))
        return m_journal->lastError();
    m_started = true;
    if (std::optional<QString> problem = makeRemovedFolders()) {
        m_stopped = true;
        return problem;
    }

    for (std::size_t i = 0; i < m_files.files.size(); ++i) {
        if (isPending(m_files.files[i]))
            m_pending.push_back(i);
    }
    m_progress.restored = m_files.run.restored;
    m_progress.notRestored = m_files.run.notRestored;
    m_progress.done = m_progress.restored + m_progress.notRestored;
    m_progress.total = m_progress.done + static_cast<qint64>(m_pending.size());
    return std::nullopt;
}

std::optional<QString> UndoJob::runBatch(qsizetype count)
{
    if (!m_started || m_stopped || atEnd())
        return std::nullopt;
    const qsizetype end = std::min(m_next + count, static_cast<qsizetype>(m_pending.size()));
    const auto first = static_cast<qint64>(m_pending[static_cast<std::size_t>(m_next)]);
    const auto last = static_cast<qint64>(m_pending[static_cast<std::size_t>(end - 1)]);
    const std::optional<qint64> intent =
        m_journal->writeUndoIntent(m_runId, first, last + 1, JournalTime::nowNs());
    if (!intent) {
        m_stopped = true;
        return m_journal->lastError();
    }

    std::vector<const JournalFile *> batch;
    batch.reserve(static_cast<std::size_t>(end - m_next));
    std::optional<QString> stopError;
    qint64 restored = 0;
    qint64 notRestored = 0;
    for (qsizetype k = m_next; k < end; ++k) {
        JournalFile &file = m_files.files[m_pending[static_cast<std::size_t>(k)]];
        if (!stopError)
            stopError = restore(file);
        if (file.undo == JournalFile::UndoOutcome::restored)
            ++restored;
        else if (file.undo != JournalFile::UndoOutcome::none)
            ++notRestored;
        batch.push_back(&file);
    }
    m_next = end;
    if (!m_journal->writeUndoOutcomes(m_runId, *intent, JournalCodec::encodeUndoOutcomes(batch), restored,
                                      notRestored)) {
        m_stopped = true;
        return m_journal->lastError();
    }
    m_progress.restored += restored;
    m_progress.notRestored += notRestored;
    m_progress.done += restored + notRestored;
    if (stopError)
        m_stopped = true;
    return stopError;
}

void UndoJob::restoreFromTrash(JournalFile &file)
{
    int folderError = 0;
    const OpenFolder *back = folderFor(file.name, folderError);
    const FreedesktopTrash::Result result =
        back ? m_trash.restore(FileNameCodec::decode(file.destination), file.placed, *back,
                               FolderLevels::nameOf(file.name))
             : FreedesktopTrash::Result{folderError, FileSystemError::systemMessage(folderError), {}};
    switch (result.error) {
    case 0:
        file.undo = JournalFile::UndoOutcome::restored;
        file.restoredTo = back == &m_folders.folder() ? FileNameCodec::encode(result.path)
                                                      : m_backPath + '/' + FileNameCodec::encode(result.path);
        break;
    case ENOENT:
        file.undo = JournalFile::UndoOutcome::vanished;
        break;
    case ESTALE:
        file.undo = JournalFile::UndoOutcome::changed;
        break;
    default:
        fail(file, result.error, result.reason);
        break;
    }
}

std::optional<QString> UndoJob::restore(JournalFile &file)
{
    if (file.outcome == JournalFile::Outcome::trashed) {
        restoreFromTrash(file);
        return std::nullopt;
    }
    // Where the run put it: the folder part of its destination, and its name there.
    const qsizetype slash = file.destination.lastIndexOf('/');
    const QByteArray folder = file.destination.left(slash);
    const QByteArray name = file.destination.mid(slash + 1);
    const OpenFolder *category = m_folders.destination(folder);
    // A folder or file that cannot be looked at now says nothing of where the file is: it waits for
    // a later undo, which the run stays open to, and this undo ends by saying why.
    const auto unreachable = [&](QString problem) -> std::optional<QString> {
        if (!m_unreachable)
            m_unreachable = std::move(problem);
        return std::nullopt;
    };
    if (const int error = m_folders.unavailable(folder))
        return unreachable(FileSystemError::describe(tr("Cannot open"), m_folders.pathOf(folder), error));
    const FileSystem::Status link = category ? m_fs->linkStatus(*category, name)
                                             : FileSystem::Status{ENOENT, FileSystem::Kind::other, 0, {}};
    if (link.error != 0 && link.error != ENOENT && link.error != ENOTDIR)
        return unreachable(
            FileSystemError::check(PosixPath::join(category->path, FileNameCodec::decode(name)), link.error));
    // A link is known by itself, not by the file it leads to, and a file is never taken for a link.
    const bool isLink = !file.linkText.isEmpty();
    const FileIdentity &identity = link.identity;
    const bool there =
        link.error == 0 && link.kind == (isLink ? FileSystem::Kind::link : FileSystem::Kind::file);
    const bool unchanged = identity.size == file.placed.size && identity.modifiedNs == file.placed.modifiedNs;
    // A file system that numbers its files anew at each mount (FAT, many FUSE and network file
    // systems) gives the file another device and inode once it was taken out and put back: then
    // the name, the size and the time are what is left to know it by.
    if (!there || (!identity.sameFile(file.placed) && !unchanged)) {
        file.undo = JournalFile::UndoOutcome::vanished;
        return std::nullopt;
    }
    if (!unchanged) {
        file.undo = JournalFile::UndoOutcome::changed;
        return std::nullopt;
    }

    // A file of a subfolder goes back into it, made again should it be missing.
    int folderError = 0;
    const OpenFolder *back = folderFor(file.name, folderError);
    if (!back) {
        fail(file, folderError,
             tr("its folder %1 cannot be made: %2")
                 .arg(FileNameCodec::decode(FolderLevels::folderOf(file.name)),
                      FileSystemError::systemMessage(folderError)));
        return std::nullopt;
    }
    const QByteArray backName = FolderLevels::nameOf(file.name);
    // What the move would check first is known already: the file, or the link, the run put there.
    // A link gets back its own text, which led from the folder.
    const QString wantedText = FileNameCodec::decode(backName);
    const FileMover::Result result =
        isLink ? m_mover.moveLink(*category, name, link, *back, backName, wantedText, file.linkText)
               : m_mover.move(*category, name, link, *back, backName, wantedText);
    switch (result.outcome) {
    case FileMover::Outcome::moved:
        file.undo = JournalFile::UndoOutcome::restored;
        file.restoredTo = back == &m_folders.folder() ? result.name : m_backPath + '/' + result.name;
        return std::nullopt;
    case FileMover::Outcome::sourceMissing:
        file.undo = JournalFile::UndoOutcome::vanished;
        return std::nullopt;
    case FileMover::Outcome::stop:
        fail(file, result.error, result.reason);
        return result.reason;
    case FileMover::Outcome::failed:
        if (FileSystemError::isGone(result.error))
            return unreachable(FileSystemError::move(
                PosixPath::join(category->path, FileNameCodec::decode(name)), result.error));
        break;
    case FileMover::Outcome::destinationMissing:
    case FileMover::Outcome::identical:
        break;
    }
    fail(file, result.error, result.reason);
    return std::nullopt;
}

std::optional<QString> UndoJob::finish()
{
    if (!m_started)
        return std::nullopt;
    m_started = false;
    const bool finished = !m_stopped && atEnd() && !m_unreachable;
    // Moving files back stamped the folders made again: they get their own times now.
    restoreFolderTimes();
    if (finished) {
        removeMadeLevels();
        // Made by the run and empty now: nothing of the user's is in them.
        for (const FileCategoryConfig *record : FileCategoryConfig::allCategories()) {
            if (m_files.run.createdFolders & (1u << static_cast<unsigned>(record->category)))
                m_fs->removeEmptyFolder(m_folders.folder(), JournalCodec::folderName(record->category));
        }
    }
    const bool ended = m_journal->endUndo(m_runId, JournalTime::dateOf(*m_clock), finished);
    m_lock.reset();
    return ended ? m_unreachable : std::optional<QString>(m_journal->lastError());
}

std::optional<QString> UndoJob::makeRemovedFolders()
{
    std::vector<JournalFolder *> removed;
    for (JournalFolder &folder : m_files.folders) {
        if (folder.state == JournalFolder::State::removed || folder.state == JournalFolder::State::restoring)
            removed.push_back(&folder);
    }
    if (removed.empty())
        return std::nullopt;
    std::sort(removed.begin(), removed.end(), [](const JournalFolder *a, const JournalFolder *b) {
        return a->path.count('/') != b->path.count('/') ? a->path.count('/') < b->path.count('/')
                                                        : a->path < b->path;
    });
    std::vector<JournalFolder> restoring;
    for (JournalFolder *folder : removed) {
        folder->state = JournalFolder::State::restoring;
        restoring.push_back(*folder);
    }
    if (!m_journal->writeFolders(m_runId, restoring))
        return m_journal->lastError();
    const OpenFolder &root = m_folders.folder();
    for (const JournalFolder *folder : removed) {
        // One that is there already (made by an undo cut short, or by the user) is left as it is; one
        // that cannot be made leaves its files to fail with the reason.
        const QByteArray above = FolderLevels::folderOf(folder->path);
        OpenFolder parent;
        if (!above.isEmpty() && FolderLevels::open(*m_fs, root, above, parent, true) != 0)
            continue;
        m_fs->makeFolder(above.isEmpty() ? root : parent, FolderLevels::nameOf(folder->path),
                         folder->attributes);
        m_fs->closeFolder(parent);
    }
    return std::nullopt;
}

void UndoJob::restoreFolderTimes()
{
    std::vector<JournalFolder> restored;
    const OpenFolder &root = m_folders.folder();
    for (const JournalFolder &folder : m_files.folders) {
        if (folder.state != JournalFolder::State::restoring)
            continue;
        OpenFolder parent;
        const QByteArray above = FolderLevels::folderOf(folder.path);
        if (above.isEmpty() || FolderLevels::open(*m_fs, root, above, parent) == 0)
            m_fs->setFolderTimes(above.isEmpty() ? root : parent, FolderLevels::nameOf(folder.path),
                                 folder.attributes);
        m_fs->closeFolder(parent);
        restored.push_back(folder);
        restored.back().state = JournalFolder::State::restored;
    }
    // An undo cut short sets them again when it is finished.
    if (!m_stopped && atEnd() && !m_unreachable && !restored.empty())
        m_journal->writeFolders(m_runId, restored);
}

const OpenFolder *UndoJob::folderFor(const QByteArray &name, int &error)
{
    const QByteArray path = FolderLevels::folderOf(name);
    if (path.isEmpty())
        return &m_folders.folder();
    if (m_back.fd >= 0 && path == m_backPath)
        return &m_back;
    m_fs->closeFolder(m_back);
    m_backPath = path;
    error = FolderLevels::open(*m_fs, m_folders.folder(), path, m_back, true);
    return error == 0 ? &m_back : nullptr;
}

void UndoJob::removeMadeLevels()
{
    // The levels each rule's folder had made for it, deepest first, so that a level is empty by the
    // time it comes, unless something of the user's is in it.
    std::vector<QByteArray> levels;
    for (const JournalFile &file : m_files.files) {
        QByteArray level = file.folder;
        for (int made = 0; made < file.madeLevels && !level.isEmpty(); ++made) {
            levels.push_back(level);
            level.truncate(std::max<qsizetype>(level.lastIndexOf('/'), 0));
        }
    }
    std::sort(levels.begin(), levels.end(), [](const QByteArray &a, const QByteArray &b) {
        return a.count('/') != b.count('/') ? a.count('/') > b.count('/') : a < b;
    });
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    for (const QByteArray &level : levels)
        m_fs->removeEmptyFolder(m_folders.folder(), level);
}

std::optional<QString> UndoJob::undo(std::shared_ptr<Journal> journal, std::shared_ptr<FileSystem> fileSystem,
                                     qint64 run, std::shared_ptr<Clock> clock,
                                     const std::function<void(const Progress &)> &report, Progress *result)
{
    UndoJob job(std::move(journal), std::move(fileSystem), run, std::move(clock));
    std::optional<QString> error = job.start();
    while (!error && !job.atEnd()) {
        error = job.runBatch(256);
        if (report)
            report(job.progress());
    }
    if (std::optional<QString> ended = job.finish(); !error)
        error = ended;
    if (result)
        *result = job.progress();
    return error;
}
