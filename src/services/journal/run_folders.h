#pragma once

#include "models/file_category.h"
#include "services/files/file_system.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <vector>

// The folder of a journaled run and the folders it moved files into, opened when first asked for
// and never made: an undo or a recovery looks for files where the run put them, and nowhere else.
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
    // A folder below the run's folder ("Pictures", "Documents/Invoices/2026"), opened level by level
    // as a sort run opens it. Null when a level is missing or is a link that a sort run would not
    // follow.
    const OpenFolder *destination(const QByteArray &path);
    const OpenFolder *category(FileCategory category);
    // Why a destination that is there cannot be looked in now (a share gone, a card taken out of the
    // disk its link leads to), as an errno value; 0 when it is missing or was opened.
    int unavailable(const QByteArray &path) const;
    int unavailable(FileCategory category) const;
    QString pathOf(const QByteArray &path) const;
    QString categoryPath(FileCategory category) const;
    // Every destination opened so far.
    std::vector<const OpenFolder *> opened() const;

private:
    struct Level
    {
        OpenFolder folder;
        int unavailable = 0;
    };

    FileSystem &m_fs;
    OpenFolder m_folder;
    // A map, so that a level stays where it is while others are added.
    std::map<QByteArray, Level> m_levels;
};
