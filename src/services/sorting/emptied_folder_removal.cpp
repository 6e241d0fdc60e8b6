/*
 * Gathers, around each batch of a run, the folders that files came out of and the times those
 * folders had, then removes the empty ones once the batches are over. Paths are encoded bytes
 * relative to the run's folder, and what run() tries is m_emptied less m_kept. beforeBatch() has
 * to come first, because it opens m_root, without which run() removes nothing.
 */
#include "services/sorting/emptied_folder_removal.h"

#include "services/files/file_name_codec.h"
#include "services/files/file_system.h"
#include "services/files/folder_levels.h"
#include "services/journal/journal.h"

#include <algorithm>
#include <map>

EmptiedFolderRemoval::EmptiedFolderRemoval(std::shared_ptr<Journal> journal,
                                           std::shared_ptr<FileSystem> fileSystem,
                                           std::shared_ptr<const SortJob> job, const QStringList &kept)
    : m_journal(std::move(journal))
    , m_fs(std::move(fileSystem))
    , m_job(std::move(job))
{
    for (const QString &folder : kept)
        keep(FileNameCodec::encode(folder));
}

EmptiedFolderRemoval::~EmptiedFolderRemoval()
{
    m_fs->closeFolder(m_root);
}

void EmptiedFolderRemoval::beforeBatch(qsizetype begin, qsizetype end)
{
    // Opened at the first batch and held until the destructor; a failed open is tried again at the
    // next batch.
    if (m_job->size() == 0 || (m_root.fd < 0 && m_fs->openFolder(m_job->entry(0).folder(), m_root) != 0))
        return;
    for (qsizetype i = begin; i < end; ++i) {
        const QByteArray name = FileNameCodec::encode(m_job->entry(i).fileName());
        // For "a/b/c.txt" this visits "a/b", then "a". Stopping at a recorded folder keeps its
        // first times, which earlier batches may have changed since.
        for (QByteArray folder = FolderLevels::folderOf(name);
             !folder.isEmpty() && !m_before.contains(folder); folder = FolderLevels::folderOf(folder)) {
            FileSystem::FolderAttributes attributes;
            if (m_fs->folderAttributes(m_root, folder, attributes) == 0)
                m_before.insert(folder, attributes);
        }
    }
}

void EmptiedFolderRemoval::afterBatch(qsizetype begin, const SortJob::Batch &batch)
{
    for (std::size_t k = 0; k < batch.results.size(); ++k) {
        const FileMoveOperation &entry = m_job->entry(begin + static_cast<qsizetype>(k));
        // Comes before the outcome is looked at, so a destination is kept even when its file did
        // not move.
        keep(FileNameCodec::encode(entry.destinationFolder()));
        const SortJob::Outcome outcome = batch.results[k].outcome;
        if (outcome != SortJob::Outcome::moved && outcome != SortJob::Outcome::trashed)
            continue;
        const QByteArray name = FileNameCodec::encode(entry.fileName());
        // A folder already in the set had its parents added with it, so the climb can end there.
        for (QByteArray folder = FolderLevels::folderOf(name);
             !folder.isEmpty() && !m_emptied.contains(folder); folder = FolderLevels::folderOf(folder))
            m_emptied.insert(folder);
    }
}

void EmptiedFolderRemoval::keep(const QByteArray &destination)
{
    for (QByteArray folder = destination; !folder.isEmpty(); folder = FolderLevels::folderOf(folder))
        m_kept.insert(folder);
}

qint64 EmptiedFolderRemoval::run(qint64 run)
{
    m_run = run;
    if (m_root.fd < 0)
        return 0;
    // Depth is the number of slashes: "a/b/c" (2) goes before "a/b" (1) and "a" (0), since a
    // parent can only be empty once its subfolders are gone.
    std::map<qsizetype, std::vector<QByteArray>, std::greater<>> byDepth;
    for (const QByteArray &folder : std::as_const(m_emptied)) {
        if (!m_kept.contains(folder))
            byDepth[folder.count('/')].push_back(folder);
    }
    for (auto &[depth, level] : byDepth) {
        std::sort(level.begin(), level.end());
        if (!removeLevel(level))
            break;
    }
    return m_removed;
}

bool EmptiedFolderRemoval::removeLevel(const std::vector<QByteArray> &level)
{
    // The folder above each one, opened again for its removal: a level may hold more folders than
    // a process may keep open.
    const auto inParent = [&](const QByteArray &path, const auto &call) {
        const QByteArray above = FolderLevels::folderOf(path);
        // A folder at the top has m_root as its parent, which later calls still need, so it is not
        // closed here.
        if (above.isEmpty())
            return call(m_root);
        OpenFolder parent;
        int error = FolderLevels::open(*m_fs, m_root, above, parent);
        if (error == 0)
            error = call(parent);
        m_fs->closeFolder(parent);
        return error;
    };
    std::vector<JournalFolder> empty;
    for (const QByteArray &path : level) {
        JournalFolder folder{path, {}, JournalFolder::State::removing};
        // A folder that fails this check is neither journaled nor tried, and the run goes on with
        // the others.
        if (inParent(path, [&](const OpenFolder &parent) {
                return m_fs->emptyFolderAttributes(parent, FolderLevels::nameOf(path), folder.attributes);
            }) != 0)
            continue;
        // Its times before the run moved files out of it.
        if (const auto before = m_before.constFind(path); before != m_before.cend()) {
            folder.attributes.accessedNs = before->accessedNs;
            folder.attributes.modifiedNs = before->modifiedNs;
        }
        empty.push_back(std::move(folder));
    }
    if (!empty.empty() && !m_journal->writeFolders(m_run, empty)) {
        m_problem = m_journal->lastError();
        return false;
    }
    for (JournalFolder &folder : empty) {
        const int error = inParent(folder.path, [&](const OpenFolder &parent) {
            return m_fs->removeEmptyFolder(parent, FolderLevels::nameOf(folder.path));
        });
        // A refused removal, as when a file arrived after the check, is recorded as kept and does
        // not stop the run.
        folder.state = error == 0 ? JournalFolder::State::removed : JournalFolder::State::kept;
        m_removed += error == 0 ? 1 : 0;
    }
    // Writes the same folders again with their final states. A failure here stops the levels
    // above, but this level's removals stand and stay counted.
    if (!empty.empty() && !m_journal->writeFolders(m_run, empty)) {
        m_problem = m_journal->lastError();
        return false;
    }
    return true;
}
