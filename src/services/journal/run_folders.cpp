/*
 * Opens the folder of a run and the folders below it by handle, and remembers each answer for the
 * object's life. open() comes first, since destination() gives null without the run's folder.
 * destination() then fills the map of levels, parents before children; unavailable() and opened()
 * only read that map, so they know nothing of a path not yet asked for.
 */
#include "services/journal/run_folders.h"

#include "services/files/file_name_codec.h"
#include "services/files/posix_path.h"
#include "services/journal/journal_codec.h"

#include <cerrno>

RunFolders::~RunFolders()
{
    for (auto &[path, level] : m_levels)
        m_fs.closeFolder(level.folder);
    m_fs.closeFolder(m_folder);
}

int RunFolders::open(const QString &path)
{
    return m_fs.openFolder(path, m_folder);
}

const OpenFolder *RunFolders::destination(const QByteArray &path)
{
    if (m_folder.fd < 0 || path.isEmpty())
        return nullptr;
    // A failure is remembered too: the path is not tried again, and unavailable() keeps its
    // reason.
    if (const auto found = m_levels.find(path); found != m_levels.end())
        return found->second.folder.fd >= 0 ? &found->second.folder : nullptr;
    const qsizetype slash = path.lastIndexOf('/');
    const OpenFolder *parent = slash < 0 ? &m_folder : destination(path.left(slash));
    Level &level = m_levels[path];
    if (!parent) {
        // The parent's reason is handed down, so that asking about the full path tells why a level
        // above it could not be opened.
        level.unavailable = slash < 0 ? 0 : unavailable(path.left(slash));
        return nullptr;
    }
    FileSystem::LinkRefusal refusal = FileSystem::LinkRefusal::none;
    const QByteArray name = path.mid(slash + 1);
    const int error = m_fs.openSubfolder(*parent, name, level.folder, refusal);
    if (error == 0)
        return &level.folder;
    level.folder = {};
    // ENOENT on a name that is still a link means that what it leads to is away, so the error is
    // kept; with no link there, the folder is simply missing.
    const bool missing = error == ENOTDIR ||
                         (error == ENOENT && m_fs.linkStatus(*parent, name).kind != FileSystem::Kind::link);
    if (refusal == FileSystem::LinkRefusal::none && !missing)
        level.unavailable = error;
    return nullptr;
}

const OpenFolder *RunFolders::category(FileCategory category)
{
    return destination(JournalCodec::folderName(category));
}

int RunFolders::unavailable(const QByteArray &path) const
{
    const auto found = m_levels.find(path);
    return found != m_levels.end() ? found->second.unavailable : 0;
}

int RunFolders::unavailable(FileCategory category) const
{
    return unavailable(JournalCodec::folderName(category));
}

QString RunFolders::pathOf(const QByteArray &path) const
{
    return PosixPath::join(m_folder.path, FileNameCodec::decode(path));
}

QString RunFolders::categoryPath(FileCategory category) const
{
    return pathOf(JournalCodec::folderName(category));
}

std::vector<const OpenFolder *> RunFolders::opened() const
{
    std::vector<const OpenFolder *> folders;
    for (const auto &[path, level] : m_levels) {
        if (level.folder.fd >= 0)
            folders.push_back(&level.folder);
    }
    return folders;
}
