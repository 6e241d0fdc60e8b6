/*
 * Walks a relative path one name at a time, looking at and opening each level through the one
 * above it, so that the caller receives only the last folder, which it must close, while root
 * stays open.
 */
#include "services/files/folder_levels.h"

#include <QByteArrayList>
#include <cerrno>

int FolderLevels::open(FileSystem &fileSystem, const OpenFolder &root, const QByteArray &path,
                       OpenFolder &folder, bool make)
{
    if (path.isEmpty() || path.startsWith('/'))
        return EINVAL;
    OpenFolder held;
    const OpenFolder *parent = &root;
    for (const QByteArray &name : path.split('/')) {
        if (name.isEmpty() || name == "." || name == "..") {
            fileSystem.closeFolder(held);
            return EINVAL;
        }
        FileSystem::Status found = fileSystem.linkStatus(*parent, name);
        // Another program may make the level first, so EEXIST counts as made, and the status is
        // read afresh because what is there now may not be a folder.
        if (found.error == ENOENT && make) {
            const int error = fileSystem.makeDirectories(*parent, name);
            found = error == 0 || error == EEXIST ? fileSystem.linkStatus(*parent, name)
                                                  : FileSystem::Status{error, FileSystem::Kind::other, 0, {}};
        }
        int error = found.error != 0 ? found.error : found.isDirectory() ? 0 : ENOTDIR;
        OpenFolder next;
        FileSystem::LinkRefusal refusal = FileSystem::LinkRefusal::none;
        if (error == 0)
            error = fileSystem.openSubfolder(*parent, name, next, refusal);
        fileSystem.closeFolder(held);
        if (error != 0)
            return error;
        held = next;
        parent = &held;
    }
    folder = held;
    return 0;
}
