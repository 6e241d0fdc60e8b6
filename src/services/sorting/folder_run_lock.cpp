/*
 * Turns a folder into a lock file name through its device and inode, makes the private folder that
 * holds such files, and takes a non-blocking flock on the file. The open descriptor is the lock:
 * the returned object owns it and closes it when the last reference goes.
 */
#include "services/sorting/folder_run_lock.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder of the user's own, made when missing: not a link, and nobody else's to fill with files.
bool privateFolder(const QByteArray &path)
{
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    // lstat() looks at the path itself, so a link to a folder fails the test even when its target
    // would pass.
    return lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

} // namespace

FolderRunLock::~FolderRunLock()
{
    // Closing releases the lock. The file stays, since deleting it would let one run lock a new
    // file while another still holds the old one.
    close(m_fd);
}

QString FolderRunLock::defaultLockFolder()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        const QString session = QStringLiteral("/run/user/") + QString::number(geteuid());
        struct stat st;
        // For user 1000 this gives /run/user/1000 if that user owns it, otherwise a folder such as
        // /tmp/tidora-1000.
        runtime = stat(QFile::encodeName(session).constData(), &st) == 0 && st.st_uid == geteuid()
                      ? session
                      : QDir::tempPath() + QStringLiteral("/tidora-") + QString::number(geteuid());
    }
    return runtime + QStringLiteral("/tidora");
}

FolderRunLock::Attempt FolderRunLock::tryTake(const QString &folder, const QString &lockFolder)
{
    struct stat st;
    if (stat(QFile::encodeName(folder).constData(), &st) != 0)
        return {};
    const QByteArray directory = QFile::encodeName(lockFolder);
    // The runtime folder itself may be missing where nothing made it; only its last level is ours.
    const QByteArray parent = QFile::encodeName(QDir::cleanPath(lockFolder + QStringLiteral("/..")));
    // The parent is made, and its owner checked, only when the first try fails.
    if (!privateFolder(directory) && !(privateFolder(parent) && privateFolder(directory)))
        return {};
    // Device 2049 and inode 255 give "folder-801-ff.lock".
    const QByteArray name = directory + "/folder-" + QByteArray::number(static_cast<quint64>(st.st_dev), 16) +
                            '-' + QByteArray::number(static_cast<quint64>(st.st_ino), 16) + ".lock";
    int fd;
    do {
        // O_CLOEXEC keeps programs started during a run from inheriting the descriptor and holding
        // the lock after the run ends.
        fd = open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return {};
    int locked;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Read before close(), which may change errno.
        const bool busy = errno == EWOULDBLOCK;
        close(fd);
        return {nullptr, busy};
    }
    return {std::shared_ptr<FolderRunLock>(new FolderRunLock(fd)), false};
}
