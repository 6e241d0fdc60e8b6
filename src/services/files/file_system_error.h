#pragma once

#include <QCoreApplication>
#include <QString>

// The text that follows "Error scanning folder: " and "Error sorting files: ": the operation, the
// path and the operating system's own message.
class FileSystemError
{
    Q_DECLARE_TR_FUNCTIONS(FileSystemError)

public:
    static QString describe(const QString &operation, const QString &path, int error);
    // The operating system's own message for an errno value.
    static QString systemMessage(int error);
    static QString list(const QString &path, int error) { return describe(tr("Cannot list"), path, error); }
    static QString readLength(const QString &path, int error)
    {
        return describe(tr("Cannot read the length of"), path, error);
    }
    static QString check(const QString &path, int error) { return describe(tr("Cannot check"), path, error); }
    static QString move(const QString &path, int error) { return describe(tr("Cannot move"), path, error); }
    // The file system went away under the caller (a share whose server or network is gone, a disk
    // taken out): every later call on it would fail the same way.
    static bool isGone(int error);
    static QString createFolder(const QString &path, int error)
    {
        return describe(tr("Cannot create folder"), path, error);
    }
    // A category folder that is a link the run will not follow.
    static QString refusedLink(const QString &path, bool foreignOwner)
    {
        return foreignOwner
                   ? tr("Not following the link '%1': it belongs to another user").arg(path)
                   : tr("Not following the link '%1': it leads to the sorted folder or above it").arg(path);
    }
};
