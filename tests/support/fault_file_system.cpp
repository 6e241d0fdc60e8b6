#include "fault_file_system.h"

int FaultFileSystem::list(const OpenFolder &folder, std::vector<Entry> &entries)
{
    if (const int error = onList ? onList(folder.path) : 0)
        return error;
    return PosixFileSystem::list(folder, entries);
}

FileSystem::Status FaultFileSystem::status(const OpenFolder &folder, const QByteArray &name)
{
    if (const int error = onStatus ? onStatus(name) : 0)
        return {error, Kind::other, 0, {}};
    return PosixFileSystem::status(folder, name);
}

int FaultFileSystem::makeDirectories(const OpenFolder &folder, const QByteArray &name)
{
    if (const int error = onMakeDirectories ? onMakeDirectories(name) : 0)
        return error;
    return PosixFileSystem::makeDirectories(folder, name);
}

int FaultFileSystem::renameNoReplace(const OpenFolder &folder, const QByteArray &from, const QByteArray &to)
{
    if (const int error = onRename ? onRename(from, to) : 0)
        return error;
    return PosixFileSystem::renameNoReplace(folder, from, to);
}

int FaultFileSystem::copyNoReplace(const OpenFolder &folder, const QByteArray &from, const QByteArray &to)
{
    if (const int error = onCopy ? onCopy(from, to) : 0)
        return error;
    return PosixFileSystem::copyNoReplace(folder, from, to);
}

int FaultFileSystem::removeFile(const OpenFolder &folder, const QByteArray &name)
{
    if (const int error = onRemove ? onRemove(name) : 0)
        return error;
    return PosixFileSystem::removeFile(folder, name);
}
