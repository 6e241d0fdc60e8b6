#pragma once

#include "models/file_category.h"
#include "services/files/file_system.h"

#include <QString>
#include <array>

// The folder of a journaled run and its category folders, opened when first asked for and never
// made: an undo or a recovery looks for files where the run put them, and nowhere else.
class RunFolders
{
public:
    explicit RunFolders(FileSystem &fileSystem)
        : m_fs(fileSystem)
    {}
    ~RunFolders();
    RunFolders(const RunFolders &) = delete;
    RunFolders &operator=(const RunFolders &) = delete;

    int open(const QString &path);
    const OpenFolder &folder() const { return m_folder; }
    // Null when the category's folder is missing or is a link that a sort run would not follow.
    const OpenFolder *category(FileCategory category);
    // Why a category's folder that is there cannot be looked in now (a share gone, a card taken out
    // of the disk its link leads to), as an errno value; 0 when it is missing or was opened.
    int unavailable(FileCategory category) const
    {
        return m_unavailable.at(static_cast<std::size_t>(category));
    }
    QString categoryPath(FileCategory category) const;

private:
    FileSystem &m_fs;
    OpenFolder m_folder;
    std::array<OpenFolder, 7> m_categories;
    std::array<bool, 7> m_tried{};
    std::array<int, 7> m_unavailable{};
};
