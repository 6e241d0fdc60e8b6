#include "services/files/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;

// Takes from an entry of the user's own the permissions `mode` does not give; never adds any (a
// journal made read-only stays so), never follows a link.
void narrowTo(const QByteArray &path, mode_t mode, bool folder)
{
    const int fd =
        open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 07777 & ~mode) != 0)
        fchmod(fd, st.st_mode & mode);
    close(fd);
}

} // namespace

bool PrivateFiles::makeFolder(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(QDir::cleanPath(path));
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    if (mkdir(encoded.constData(), folderMode) != 0 && errno != EEXIST)
        return false;
    narrowTo(encoded, folderMode, true);
    return QFileInfo(path).isDir();
}

void PrivateFiles::narrow(const QString &path)
{
    narrowTo(QFile::encodeName(path), fileMode, false);
}

void PrivateFiles::create(const QString &path)
{
    const int fd = open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode);
    if (fd >= 0)
        close(fd);
}
