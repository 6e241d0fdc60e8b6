#pragma once

#include <QtGlobal>

// Which file a name referred to when it was looked at: the device and inode tell it apart from a
// file saved under the same name later, the size and modification time tell whether it changed.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0; // nanoseconds since the epoch
    qint64 changedNs = 0;  // the inode's change time, nanoseconds since the epoch

    bool sameFile(const FileIdentity &other) const { return device == other.device && inode == other.inode; }
};
