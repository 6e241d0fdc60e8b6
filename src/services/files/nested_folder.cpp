/*
 * Walks down a path one name at a time, keeping each level open only until the next is entered,
 * and replaces the held folder only once the last level has opened.
 */
#include "services/files/nested_folder.h"

#include <QByteArrayList>

int NestedFolder::open(const OpenFolder &base, const QByteArray &path)
{
    const OpenFolder *parent = &base;
    OpenFolder level;
    for (const QByteArray &name : path.split('/')) {
        OpenFolder next;
        bool mountRoot = false;
        const int error = m_fs.enterSubfolder(*parent, name, next, mountRoot);
        // Closed before the error is looked at, so that a failed step leaves no level open; `base`
        // stays the caller's.
        m_fs.closeFolder(level);
        if (error != 0)
            return error;
        level = next;
        parent = &level;
    }
    m_fs.closeFolder(m_folder);
    m_folder = level;
    return 0;
}

QByteArray NestedFolder::folderOf(const QByteArray &name)
{
    const qsizetype slash = name.lastIndexOf('/');
    return slash < 0 ? QByteArray() : name.left(slash);
}
