/*
 * Puts a hook ahead of the real file operations, so that a test can make a chosen one fail or do
 * work of its own just before it. A hook that returns a non-zero error has it handed to the caller
 * and the real operation is not tried; with zero, or no hook set, PosixFileSystem carries on. Most
 * hooks are given paths built by shown() from a table of open subfolders, which openSubfolder
 * fills, closeFolder clears and m_mutex guards.
 */
#include "fault_file_system.h"

#include <QMutexLocker>

// For a file x in the opened subfolder a, the table holds "a/" and the result is "a/x". A folder
// not in the table adds nothing, so its files appear by name alone. The lock is released on
// return, before the hook is called.
QByteArray FaultFileSystem::shown(const OpenFolder &folder, const QByteArray &name) const
{
    const QMutexLocker lock(&m_mutex);
    return m_subfolders.value(folder.fd) + name;
}

int FaultFileSystem::openSubfolder(const OpenFolder &parent, const QByteArray &name, OpenFolder &subfolder,
                                   LinkRefusal &refusal)
{
    const int error = PosixFileSystem::openSubfolder(parent, name, subfolder, refusal);
    if (error == 0) {
        // Built before the lock is taken, because shown() locks the same mutex. Prefixes grow with
        // depth: b opened inside "a/" is stored as "a/b/".
        const QByteArray prefix = shown(parent, name) + '/';
        const QMutexLocker lock(&m_mutex);
        m_subfolders.insert(subfolder.fd, prefix);
    }
    return error;
}

void FaultFileSystem::closeFolder(OpenFolder &folder)
{
    {
        // The entry goes before the descriptor is closed. Once closed, its number can be given to
        // a folder another thread opens, and a late removal would drop that folder's entry.
        const QMutexLocker lock(&m_mutex);
        m_subfolders.remove(folder.fd);
    }
    PosixFileSystem::closeFolder(folder);
}

int FaultFileSystem::list(const OpenFolder &folder, std::vector<Entry> &entries)
{
    if (const int error = onList ? onList(folder.path) : 0)
        return error;
    return PosixFileSystem::list(folder, entries);
}

FileSystem::Status FaultFileSystem::status(const OpenFolder &folder, const QByteArray &name)
{
    if (const int error = onStatus ? onStatus(shown(folder, name)) : 0)
        return {error, Kind::other, 0, {}};
    return PosixFileSystem::status(folder, name);
}

FileSystem::Status FaultFileSystem::linkStatus(const OpenFolder &folder, const QByteArray &name)
{
    // Shares onStatus with status(), so the hook cannot tell whether links are followed.
    if (const int error = onStatus ? onStatus(shown(folder, name)) : 0)
        return {error, Kind::other, 0, {}};
    return PosixFileSystem::linkStatus(folder, name);
}

int FaultFileSystem::makeDirectories(const OpenFolder &folder, const QByteArray &name)
{
    if (const int error = onMakeDirectories ? onMakeDirectories(shown(folder, name)) : 0)
        return error;
    return PosixFileSystem::makeDirectories(folder, name);
}

int FaultFileSystem::renameNoReplace(const OpenFolder &fromFolder, const QByteArray &from,
                                     const OpenFolder &toFolder, const QByteArray &to)
{
    if (const int error = onRename ? onRename(shown(fromFolder, from), shown(toFolder, to)) : 0)
        return error;
    return PosixFileSystem::renameNoReplace(fromFolder, from, toFolder, to);
}

int FaultFileSystem::openSource(const OpenFolder &folder, const QByteArray &name, SourceFile &source)
{
    if (const int error = onOpenSource ? onOpenSource(shown(folder, name)) : 0)
        return error;
    return PosixFileSystem::openSource(folder, name, source);
}

int FaultFileSystem::writeCopy(const SourceFile &source, const OpenFolder &to, Copy &copy)
{
    // Gets the source's name as it stands, without the prefix of its subfolder.
    if (const int error = onWriteCopy ? onWriteCopy(source.name) : 0)
        return error;
    return PosixFileSystem::writeCopy(source, to, copy);
}

int FaultFileSystem::nameCopy(Copy &copy, const OpenFolder &to, const QByteArray &name)
{
    if (const int error = onCopy ? onCopy(copy.source, shown(to, name)) : 0)
        return error;
    return PosixFileSystem::nameCopy(copy, to, name);
}

int FaultFileSystem::syncFolder(const OpenFolder &folder)
{
    // With no name to add, a subfolder a reaches the hook as "a/", slash included.
    if (const int error = onSyncFolder ? onSyncFolder(shown(folder, {})) : 0)
        return error;
    return PosixFileSystem::syncFolder(folder);
}

int FaultFileSystem::removeIfUnchanged(const OpenFolder &folder, const QByteArray &name,
                                       const FileIdentity &expected, const std::function<bool()> &wanted)
{
    // An error from the hook returns before the identity is compared or `wanted` is passed on.
    // removeFile asks the same hook.
    if (const int error = onRemove ? onRemove(shown(folder, name)) : 0)
        return error;
    return PosixFileSystem::removeIfUnchanged(folder, name, expected, wanted);
}

int FaultFileSystem::removeFile(const OpenFolder &folder, const QByteArray &name)
{
    if (const int error = onRemove ? onRemove(shown(folder, name)) : 0)
        return error;
    return PosixFileSystem::removeFile(folder, name);
}

int FaultFileSystem::removeEmptyFolder(const OpenFolder &folder, const QByteArray &name)
{
    // Has a hook apart from onRemove, so a test can fail the removal of folders while files are
    // still removed.
    if (const int error = onRemoveFolder ? onRemoveFolder(shown(folder, name)) : 0)
        return error;
    return PosixFileSystem::removeEmptyFolder(folder, name);
}
