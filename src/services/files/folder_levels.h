#pragma once

#include "services/files/file_system.h"

#include <QByteArray>
#include <algorithm>

// A folder below an open one ("Trip/Day 1"), opened level by level and never through a link, so
// that a link put in the place of a level leads nowhere. With `make`, each missing level is made
// (as makeDirectories makes it); fails with ENOTDIR when a level is a link or not a folder.
class FolderLevels
{
public:
    static int open(FileSystem &fileSystem, const OpenFolder &root, const QByteArray &path,
                    OpenFolder &folder, bool make = false);

    // The folder part of a path relative to a folder ("Trip/Day 1" of "Trip/Day 1/img.jpg"), and the
    // name after it; the folder part is empty for a name directly inside.
    static QByteArray folderOf(const QByteArray &path)
    {
        return path.left(std::max<qsizetype>(path.lastIndexOf('/'), 0));
    }
    static QByteArray nameOf(const QByteArray &path) { return path.mid(path.lastIndexOf('/') + 1); }
};
