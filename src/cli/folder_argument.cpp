/*
 * Turns a folder as it was typed into an absolute path, and asks stat() why a path cannot serve as
 * a folder, with FileNameCodec converting between text and bytes at the system calls.
 */
#include "cli/folder_argument.h"

#include "services/files/file_name_codec.h"

#include <QDir>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

QString FolderArgument::absolute(const QString &given)
{
    if (const std::optional<QString> path = FileNameCodec::fromFileUrl(given))
        return QDir::cleanPath(*path);
    if (given.startsWith(u'/'))
        return QDir::cleanPath(given);
    // QDir::currentPath() would lose the bytes of a working folder that are not UTF-8.
    QByteArray working(PATH_MAX, '\0');
    // getcwd() fails with ERANGE when the buffer is too small, so the buffer doubles until the
    // path fits; any other failure falls back on Qt's answer for the working folder.
    while (::getcwd(working.data(), static_cast<size_t>(working.size())) == nullptr) {
        if (errno != ERANGE)
            return QDir::cleanPath(QDir::currentPath() + u'/' + given);
        working.resize(working.size() * 2);
    }
    working.truncate(static_cast<qsizetype>(qstrlen(working.constData())));
    return QDir::cleanPath(FileNameCodec::decode(working) + u'/' + given);
}

std::optional<QString> FolderArgument::problem(const QString &path)
{
    struct stat status = {};
    if (::stat(FileNameCodec::encode(path).constData(), &status) != 0) {
        // Kept before tr() and arg() run, since the calls they make may change errno.
        const int error = errno;
        return error == ENOENT || error == ENOTDIR
                   ? tr("Folder does not exist: %1").arg(path)
                   : tr("Cannot open %1: %2").arg(path, qt_error_string(error));
    }
    if (!S_ISDIR(status.st_mode))
        return tr("Not a folder: %1").arg(path);
    return std::nullopt;
}
