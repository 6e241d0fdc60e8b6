#include "failure_text.h"

#include "providers/sorting_provider.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

namespace {

bool deniedAccess(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// The folder's own name, or the whole path where it has none (the root).
QString folderName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

} // namespace

QString FailureText::describe(const UnmovedFile &file, const QString &folder)
{
    if (deniedAccess(file.error)) {
        // A move writes to the folder it goes to and to the one it leaves, and a copy reads the
        // file: whichever of them the user may not touch is the one to name.
        const QString target = QFileInfo(file.destination).absolutePath();
        const QFileInfo targetInfo(target);
        if (!file.destination.isEmpty() && targetInfo.exists() && !targetInfo.isWritable())
            return tr("%1 not moved: the %2 folder cannot be written (%3)")
                .arg(file.fileName, folderName(target), file.reason);
        if (!QFileInfo(folder).isWritable())
            return tr("%1 not moved: the %2 folder cannot be written (%3)")
                .arg(file.fileName, folderName(folder), file.reason);
        const QFileInfo source(QDir(folder).filePath(file.fileName));
        if (source.exists() && !source.isReadable())
            return tr("%1 not moved: the file cannot be read (%2)").arg(file.fileName, file.reason);
    }
    return tr("%1 not moved: %2").arg(file.fileName, file.reason);
}
