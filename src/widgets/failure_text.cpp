#include "failure_text.h"

#include "providers/sorting_provider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool deniedAccess(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// Asked with the process's effective rights, the ones its moves have.
bool mayAccess(const QString &path, int mode)
{
    return faccessat(AT_FDCWD, QFile::encodeName(path).constData(), mode, AT_EACCESS) == 0;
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
        if (!file.destination.isEmpty() && QFileInfo::exists(target) && !mayAccess(target, W_OK | X_OK))
            return tr("%1 not moved: the %2 folder cannot be written (%3)")
                .arg(file.fileName, folderName(target), file.reason);
        if (!mayAccess(folder, W_OK | X_OK))
            return tr("%1 not moved: the %2 folder cannot be written (%3)")
                .arg(file.fileName, folderName(folder), file.reason);
        const QString source = QDir(folder).filePath(file.fileName);
        if (QFileInfo::exists(source) && !mayAccess(source, R_OK))
            return tr("%1 not moved: the file cannot be read (%2)").arg(file.fileName, file.reason);
    }
    return tr("%1 not moved: %2").arg(file.fileName, file.reason);
}
