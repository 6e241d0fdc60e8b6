/*
 * Opens a run's folder and, on first request, its category folders, and holds them until
 * destruction. open() has to succeed before category() can find anything.
 */
#include "services/journal/run_folders.h"

#include "services/files/file_name_codec.h"
#include "services/files/posix_path.h"
#include "services/journal/journal_codec.h"

#include <cerrno>

RunFolders::~RunFolders()
{
    for (OpenFolder &category : m_categories)
        m_fs.closeFolder(category);
    m_fs.closeFolder(m_folder);
}

int RunFolders::open(const QString &path)
{
    return m_fs.openFolder(path, m_folder);
}

const OpenFolder *RunFolders::category(FileCategory category)
{
    const auto index = static_cast<std::size_t>(category);
    OpenFolder &folder = m_categories.at(index);
    // One attempt per category: a failure is remembered too. Before open() has succeeded nothing
    // is marked, so a later call still tries.
    if (!m_tried.at(index) && m_folder.fd >= 0) {
        m_tried.at(index) = true;
        FileSystem::LinkRefusal refusal = FileSystem::LinkRefusal::none;
        const QByteArray &name = JournalCodec::folderName(category);
        const int error = m_fs.openSubfolder(m_folder, name, folder, refusal);
        if (error != 0) {
            folder = {};
            // ENOENT on a link means that its target is gone, which counts as unavailable; without
            // a link the folder itself is missing. A refused link leaves unavailable() at 0.
            const bool missing =
                error == ENOTDIR ||
                (error == ENOENT && m_fs.linkStatus(m_folder, name).kind != FileSystem::Kind::link);
            if (refusal == FileSystem::LinkRefusal::none && !missing)
                m_unavailable.at(index) = error;
        }
    }
    return folder.fd >= 0 ? &folder : nullptr;
}

QString RunFolders::categoryPath(FileCategory category) const
{
    return PosixPath::join(m_folder.path, FileNameCodec::decode(JournalCodec::folderName(category)));
}
