#include "services/journal/run_folders.h"

#include "services/journal/journal_codec.h"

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
    if (!m_tried.at(index) && m_folder.fd >= 0) {
        m_tried.at(index) = true;
        FileSystem::LinkRefusal refusal = FileSystem::LinkRefusal::none;
        if (m_fs.openSubfolder(m_folder, JournalCodec::folderName(category), folder, refusal) != 0)
            folder = {};
    }
    return folder.fd >= 0 ? &folder : nullptr;
}
