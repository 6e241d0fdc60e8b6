#pragma once

#include "services/files/file_system.h"

#include <QByteArray>
#include <utility>

// A folder below an open one, opened level by level without following a link, and closed with the
// object: where a name with "/" must be worked on in the folder that holds it, which may lie on a
// file system of its own.
class NestedFolder
{
public:
    explicit NestedFolder(FileSystem &fileSystem)
        : m_fs(fileSystem)
    {}
    ~NestedFolder() { m_fs.closeFolder(m_folder); }
    NestedFolder(const NestedFolder &) = delete;
    NestedFolder &operator=(const NestedFolder &) = delete;
    NestedFolder(NestedFolder &&other) noexcept
        : m_fs(other.m_fs)
        , m_folder(std::exchange(other.m_folder, {}))
    {}

    // Opens `path` ("Trip/Day 1") inside `base`; the errno of the level that failed.
    int open(const OpenFolder &base, const QByteArray &path);
    const OpenFolder &folder() const { return m_folder; }

    // "Trip/Day 1" of "Trip/Day 1/img.jpg"; empty for a name without "/".
    static QByteArray folderOf(const QByteArray &name);
    static QByteArray nameOf(const QByteArray &name) { return name.mid(name.lastIndexOf('/') + 1); }

private:
    FileSystem &m_fs;
    OpenFolder m_folder;
};
