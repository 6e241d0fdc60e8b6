#include "services/sorting/sort_job.h"

#include "services/files/file_name_codec.h"
#include "services/files/file_system_error.h"
#include "services/files/freedesktop_trash.h"
#include "services/files/posix_path.h"
#include "services/journal/journal_time.h"
#include "services/sorting/lease_in_use_guard.h"
#include "services/sorting/numbered_copies.h"
#include "services/system_clock.h"

#include <cerrno>
#include <chrono>

namespace {

// Where no check is possible, how long after its last change a file counts as still being written.
constexpr std::chrono::seconds recentChange(5);

// Lets go of the file once its move has ended, however it ends.
class Held
{
public:
    explicit Held(InUseGuard &guard)
        : m_guard(guard)
    {}
    ~Held() { m_guard.release(); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

private:
    InUseGuard &m_guard;
};

SortJob::FileResult failure(SortJob::Outcome outcome, int error)
{
    return {outcome, {}, error, FileSystemError::systemMessage(error), {}};
}

SortJob::FileResult resultOf(const FileMover::Result &result, std::optional<QString> &stopError,
                             const QByteArray &folderName = {})
{
    switch (result.outcome) {
    case FileMover::Outcome::moved:
        return {SortJob::Outcome::moved, folderName + '/' + result.name, 0, {}, result.placed};
    case FileMover::Outcome::sourceMissing:
        return {SortJob::Outcome::sourceMissing, {}, result.error, result.reason, {}};
    case FileMover::Outcome::stop:
        stopError = result.reason;
        break;
    case FileMover::Outcome::failed:
    case FileMover::Outcome::destinationMissing:
    case FileMover::Outcome::identical:
        break;
    }
    return {SortJob::Outcome::failed, {}, result.error, result.reason, {}};
}

} // namespace

SortJob::FileResult SortJob::inUse()
{
    return {Outcome::inUse, {}, EBUSY, tr("in use"), {}};
}

SortJob::SortJob(std::shared_ptr<FileSystem> fileSystem, QList<FileMoveOperation> plan, Options options)
    : m_fileSystem(std::move(fileSystem))
    , m_automatic(options.automatic)
    , m_guard(options.guard ? std::move(options.guard) : std::make_shared<LeaseInUseGuard>())
    , m_clock(options.clock ? std::move(options.clock) : std::make_shared<SystemClock>())
    , m_rules(std::move(options.rules))
    , m_mover(*m_fileSystem, [guard = m_guard.get()] { return guard->writerWaiting(); })
    , m_plan(std::move(plan))
    , m_identical(options.identical)
    , m_trash(options.trash ? std::move(options.trash) : std::make_shared<FreedesktopTrash>())
{
    for (const FileMoveOperation &entry : m_plan) {
        if (entry.link() && !entry.link()->plannedTarget.isEmpty())
            m_linkTargets.insert(entry.link()->plannedTarget);
    }
}

SortJob::~SortJob()
{
    m_guard->forget();
    closeDestinations();
    if (m_opened)
        m_fileSystem->closeFolder(m_folder);
}

SortJob::Batch SortJob::runBatch(qsizetype begin, qsizetype end)
{
    Batch batch;
    if (m_stopped)
        return batch;
    if (!m_opened && !m_folderMissing && !m_plan.isEmpty()) {
        // Every entry of one plan lies in the same folder. Working relative to it keeps path
        // lookups short, and a folder renamed during the run still gets its files sorted inside it.
        const QString &folder = m_plan.front().folder();
        if (const int error = m_fileSystem->openFolder(folder, m_folder); error == 0) {
            m_opened = true;
            m_guard->expect(m_folder, m_plan);
        } else if (error == ENOENT || error == ENOTDIR) {
            m_folderMissing = true;
        } else {
            m_stopped = true;
            batch.stopError = FileSystemError::check(folder, error);
            return batch;
        }
    }
    batch.results.reserve(static_cast<std::size_t>(end - begin));
    // A stop waits for the links to a file just moved, which lead nowhere from where they are.
    for (qsizetype i = begin; i < end && (!stopRequested() || followsItsFile(m_plan.at(i))); ++i) {
        if (m_folderMissing) {
            batch.results.push_back(failure(Outcome::sourceMissing, ENOENT));
            continue;
        }
        FileResult result = move(i, batch.stopError);
        if (batch.stopError) {
            m_stopped = true;
            break;
        }
        batch.results.push_back(std::move(result));
    }
    // Files held ahead of a move, or just after one, are let go once the run has no more moves.
    if (m_stopped || stopRequested() || end >= m_plan.size())
        m_guard->forget();
    return batch;
}

SortJob::FileResult SortJob::move(qsizetype index, std::optional<QString> &stopError)
{
    const FileMoveOperation &entry = m_plan.at(index);
    if (entry.isPartialDownload())
        return inUse();
    const QByteArray source = FileNameCodec::encode(entry.fileName());
    if (entry.link())
        return moveLink(entry, source, stopError);
    const InUseGuard::Verdict verdict = m_guard->hold(m_folder, source);
    const Held held(*m_guard);
    if (verdict == InUseGuard::Verdict::inUse)
        return inUse();
    FileSystem::Status found;
    FileIdentity heldFile;
    // Only a regular file can be held free of writers, so there is nothing more to check then but
    // that the name still refers to it when it is moved.
    if (verdict == InUseGuard::Verdict::free) {
        found.kind = FileSystem::Kind::file;
        heldFile = m_guard->heldIdentity();
    } else {
        if (std::optional<FileMover::Result> missing = m_mover.check(m_folder, source, found))
            return resultOf(*missing, stopError);
        if (!movableUnchecked(found))
            return inUse();
    }

    // A file of a subfolder goes under its own name, without the subfolders' path.
    const QByteArray wanted = entry.fileName().size() == entry.name().size()
                                  ? source
                                  : FileNameCodec::encode(entry.name().toString());
    const IdenticalAction action = entry.identicalAction(m_identical);
    bool findIdentical = action != IdenticalAction::keepBoth;
    if (findIdentical) {
        std::optional<FileResult> copy = asCopyInFolder(index, source, heldFile, action, stopError);
        if (copy || stopError)
            return copy.value_or(FileResult{});
    }
    for (;;) {
        FileMover::Result same;
        FileResult result = intoCategory(entry, stopError, [&](const OpenFolder &category) {
            FileMover::Result moved = m_mover.move(m_folder, source, found, category, wanted,
                                                   entry.name().toString(), heldFile, findIdentical);
            if (moved.outcome == FileMover::Outcome::identical)
                same = moved;
            return moved;
        });
        if (same.comparison) {
            const QByteArray identicalTo = FileNameCodec::encode(entry.destinationFolder()) + '/' + same.name;
            if (std::optional<FileResult> done =
                    actOnIdentical(source, *same.comparison, identicalTo, heldFile, action))
                return *done;
            // Changed since it was compared, so no copy of anything: it moves as any other file.
            findIdentical = false;
            continue;
        }
        if (result.outcome == Outcome::moved && m_linkTargets.contains(source))
            m_movedTargets.insert(source, result.destination);
        if (result.outcome == Outcome::moved && m_plains.contains(index))
            m_placed.insert(index, result.destination);
        return result;
    }
}

std::optional<qsizetype> SortJob::plainOf(qsizetype index)
{
    if (!m_plainOf) {
        m_plainOf = NumberedCopies::find(m_plan);
        for (const qsizetype plain : std::as_const(*m_plainOf))
            m_plains.insert(plain);
    }
    const auto found = m_plainOf->constFind(index);
    return found == m_plainOf->cend() ? std::nullopt : std::optional<qsizetype>(found.value());
}

std::optional<SortJob::FileResult> SortJob::asCopyInFolder(qsizetype index, const QByteArray &source,
                                                           const FileIdentity &heldFile,
                                                           IdenticalAction action,
                                                           std::optional<QString> &stopError)
{
    const std::optional<qsizetype> plain = plainOf(index);
    if (!plain)
        return std::nullopt;
    // Where the plain one is now: still in the folder, or where this run put it.
    const FileMoveOperation &original = m_plan.at(*plain);
    const OpenFolder *folder = &m_folder;
    QByteArray name = FileNameCodec::encode(original.fileName());
    QByteArray identicalTo = name;
    if (const auto placed = m_placed.constFind(*plain); placed != m_placed.cend()) {
        const Destination *destination = destinationFolder(original, stopError);
        if (!destination)
            return std::nullopt;
        folder = &destination->folder;
        identicalTo = placed.value();
        name = identicalTo.mid(identicalTo.lastIndexOf('/') + 1);
    }
    const IdenticalFiles::Comparison comparison = IdenticalFiles::compare(m_folder, source, *folder, name);
    if (!comparison.identical() || comparison.first().size == 0 ||
        (heldFile.inode != 0 && !comparison.first().sameFile(heldFile)))
        return std::nullopt;
    return actOnIdentical(source, comparison, identicalTo, heldFile, action);
}

std::optional<SortJob::FileResult>
SortJob::actOnIdentical(const QByteArray &source, const IdenticalFiles::Comparison &comparison,
                        const QByteArray &identicalTo, const FileIdentity &heldFile, IdenticalAction action)
{
    const QString to = FileNameCodec::decode(identicalTo);
    if (action == IdenticalAction::skip)
        return comparison.unchanged()
                   ? std::optional(FileResult{
                         Outcome::identical, {}, 0, tr("identical to %1").arg(to), {}, identicalTo})
                   : std::nullopt;
    // Only a file known to be free of writers, read where the bytes read are the bytes stored,
    // goes to the Trash; the others stay.
    QString unsafe;
    if (!comparison.trusted())
        unsafe = tr("its file system may answer reads from a cache");
    else if (heldFile.inode == 0)
        unsafe = tr("it may be in use");
    else if (comparison.firstOwner() != m_trash->uid())
        unsafe = tr("it belongs to another user");
    if (!unsafe.isEmpty() && !comparison.unchanged())
        return std::nullopt;
    if (!unsafe.isEmpty())
        return FileResult{
            Outcome::identical, {}, 0, tr("identical to %1, not put in the Trash: %2").arg(to, unsafe), {},
            identicalTo};
    const FreedesktopTrash::Result trashed =
        m_trash->trash(m_folder, source, comparison.first(), JournalTime::dateOf(*m_clock),
                       [&comparison] { return comparison.unchanged(); });
    if (trashed.error == 0)
        return FileResult{
            Outcome::trashed, FileNameCodec::encode(trashed.path), 0, tr("identical to %1").arg(to), {},
            identicalTo};
    if (trashed.error == ESTALE)
        return std::nullopt;
    return FileResult{
        Outcome::failed, {}, trashed.error, tr("not put in the Trash: %1").arg(trashed.reason), {},
        identicalTo};
}

SortJob::FileResult SortJob::moveLink(const FileMoveOperation &entry, const QByteArray &source,
                                      std::optional<QString> &stopError)
{
    // A link holds no data of its own, so nothing is held against writers. One whose file this run
    // has moved leads nowhere from here now, and goes where the file went.
    const FileMoveOperation::Link &link = *entry.link();
    const bool targetMoved = !link.plannedTarget.isEmpty() && m_movedTargets.contains(link.plannedTarget);
    FileSystem::Status found;
    std::optional<FileMover::Result> missing = m_mover.check(m_folder, source, found);
    if (missing && !(targetMoved && found.error == 0 && found.kind == FileSystem::Kind::link))
        return resultOf(*missing, stopError);
    // Only the link the scan found moves: the journal knows it by its text.
    const FileIdentity &planned = entry.identity();
    if (found.kind != FileSystem::Kind::link ||
        (planned.inode != 0 &&
         (!found.identity.sameFile(planned) || found.identity.modifiedNs != planned.modifiedNs)))
        return {Outcome::failed, {}, ESTALE, FileMover::changedWhileMoved(), {}};
    return intoCategory(entry, stopError, [&](const OpenFolder &category) {
        QByteArray text;
        if (const int error = linkTextIn(category, link, text))
            return FileMover::Result{FileMover::Outcome::failed,
                                     {},
                                     error,
                                     error == EXDEV ? tr("no link from the category folder leads to its file")
                                                    : FileSystemError::systemMessage(error),
                                     {}};
        return m_mover.moveLink(m_folder, source, found, category,
                                FileNameCodec::encode(entry.name().toString()), entry.name().toString(),
                                text);
    });
}

int SortJob::linkTextIn(const OpenFolder &category, const FileMoveOperation::Link &link, QByteArray &text)
{
    const bool relative = !link.text.startsWith('/');
    const auto moved =
        link.plannedTarget.isEmpty() ? m_movedTargets.cend() : m_movedTargets.constFind(link.plannedTarget);
    if (moved != m_movedTargets.cend())
        return m_fileSystem->linkTextFor(m_folder, *moved, category, relative, text);
    if (!relative) {
        text = link.text;
        return 0;
    }
    return m_fileSystem->linkTextFor(m_folder, link.text, category, true, text);
}

SortJob::FileResult SortJob::intoCategory(const FileMoveOperation &entry, std::optional<QString> &stopError,
                                          const std::function<FileMover::Result(const OpenFolder &)> &move)
{
    // Once more after the destination folder was found gone from its file system, made anew.
    for (int attempt = 0;; ++attempt) {
        const Destination *destination = destinationFolder(entry, stopError);
        if (!destination)
            return {}; // the run stops here
        FileMover::Result result = move(destination->folder);
        if (result.outcome == FileMover::Outcome::failed && m_guard->writerWaiting())
            return inUse();
        if (result.outcome == FileMover::Outcome::failed && FileSystemError::isGone(result.error)) {
            stopError =
                FileSystemError::move(PosixPath::join(entry.folder(), entry.fileName()), result.error);
            return {}; // the run stops here
        }
        if (result.outcome == FileMover::Outcome::failed) {
            // A name that cannot even be looked up in the destination folder (one that cannot be
            // searched) fails every file bound there alike: the run stops, as at a failed probe.
            const FileSystem::Status probe =
                m_fileSystem->linkStatus(destination->folder, FileNameCodec::encode(entry.name().toString()));
            if (probe.error != 0 && probe.error != ENOENT && probe.error != ENAMETOOLONG) {
                stopError = FileSystemError::check(
                    PosixPath::join(destination->folder.path, entry.name().toString()), probe.error);
                return {}; // the run stops here
            }
        }
        if (result.outcome != FileMover::Outcome::destinationMissing || attempt > 0)
            return resultOf(result, stopError, destination->encoded);
        closeDestinations();
    }
}

bool SortJob::followsItsFile(const FileMoveOperation &entry) const
{
    return entry.link() && !entry.link()->plannedTarget.isEmpty() &&
           m_movedTargets.contains(entry.link()->plannedTarget);
}

bool SortJob::movableUnchecked(const FileSystem::Status &found) const
{
    // A link moves as a link: whoever writes to the file it leads to goes on doing so.
    if (found.kind != FileSystem::Kind::file || !m_automatic)
        return true;
    const qint64 changedNs = m_guard->changedNs() != 0 ? m_guard->changedNs() : found.identity.changedNs;
    const auto changed = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(changedNs));
    return m_clock->now() - changed >= recentChange;
}

void SortJob::closeDestinations()
{
    for (auto &[path, destination] : m_destinations)
        m_fileSystem->closeFolder(destination.folder);
    m_destinations.clear();
}

const SortJob::Destination *SortJob::destinationFolder(const FileMoveOperation &entry,
                                                       std::optional<QString> &stopError)
{
    const QString &path = entry.destinationFolder();
    if (const auto found = m_destinations.find(path); found != m_destinations.end())
        return &found->second;
    // Each level is opened from the one above it, and made where it is missing, so that a link at
    // any level is followed only as the policy for category folders allows.
    const OpenFolder *parent = &m_folder;
    const Destination *reached = nullptr;
    qsizetype end = -1;
    do {
        end = path.indexOf(u'/', end + 1);
        const QString level = end < 0 ? path : path.left(end);
        auto found = m_destinations.find(level);
        if (found == m_destinations.end()) {
            Destination opened;
            opened.encoded = FileNameCodec::encode(level);
            const QByteArray name = FileNameCodec::encode(level.mid(level.lastIndexOf(u'/') + 1));
            if (!openLevel(*parent, name, opened.folder, PosixPath::join(entry.folder(), level), stopError))
                return nullptr;
            found = m_destinations.emplace(level, std::move(opened)).first;
        }
        reached = &found->second;
        parent = &reached->folder;
    } while (end >= 0);
    return reached;
}

bool SortJob::openLevel(const OpenFolder &parent, const QByteArray &name, OpenFolder &folder,
                        const QString &path, std::optional<QString> &stopError)
{
    FileSystem &fs = *m_fileSystem;
    FileSystem::LinkRefusal refusal = FileSystem::LinkRefusal::none;
    int error = fs.openSubfolder(parent, name, folder, refusal);
    bool leadsNowhere = false;
    if (error == ENOENT) {
        error = fs.makeDirectories(parent, name);
        // Nothing to open, yet something holds the name: a link to a card or share that is away.
        leadsNowhere = error == EEXIST;
        if (error == 0)
            error = fs.openSubfolder(parent, name, folder, refusal);
    }
    if (error == 0)
        return true;
    if (leadsNowhere)
        stopError = FileSystemError::describe(tr("Cannot open"), path, ENOENT);
    else if (refusal != FileSystem::LinkRefusal::none)
        stopError = FileSystemError::refusedLink(path, refusal == FileSystem::LinkRefusal::foreignOwner);
    else
        // Something other than a folder holds the name: no folder can be made there.
        stopError = FileSystemError::createFolder(path, error == ENOTDIR ? EEXIST : error);
    return false;
}
