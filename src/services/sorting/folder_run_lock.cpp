#include "services/sorting/folder_run_lock.h"

#include "services/files/file_system_error.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr mode_t privateFolderMode = 0700;
constexpr mode_t privateFileMode = 0600;

// Who the lock files belong to: the user running the program, or, for root sorting another user's
// folder, that user.
struct Owner
{
    uid_t user;
    gid_t group;
};

// Closes a descriptor on every way out.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : fd(fd)
    {}
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int release() { return std::exchange(fd, -1); }

    int fd;
};

// A runtime folder as the XDG rules have it: a folder, not a link, the user's own and nobody else's.
bool usableRuntime(const QString &path, uid_t user)
{
    struct stat st;
    return !path.isEmpty() && lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == user && (st.st_mode & 0777) == privateFolderMode;
}

QString notPrivate(const QString &path)
{
    return FolderRunLock::tr("%1 is not a private folder of the user's own").arg(path);
}

// Opens `name` in `parent` as a folder private to the owner, made when missing (and given to the
// owner when root makes it for them). One of the owner's with wider modes is narrowed; a link, or a
// folder of anybody else, is refused: its owner could hold every run waiting, or take the locks away.
std::optional<QString> openPrivateFolder(int parent, const QByteArray &name, const QString &path, Owner owner,
                                         Descriptor &folder)
{
    const bool made = mkdirat(parent, name.constData(), privateFolderMode) == 0;
    if (!made && errno != EEXIST)
        return FileSystemError::createFolder(path, errno);
    folder.fd = openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder.fd < 0)
        return errno == ELOOP || errno == ENOTDIR ? notPrivate(path) : FileSystemError::check(path, errno);
    struct stat st;
    if (fstat(folder.fd, &st) != 0)
        return FileSystemError::check(path, errno);
    if (made && st.st_uid != owner.user && fchown(folder.fd, owner.user, owner.group) == 0)
        st.st_uid = owner.user;
    if (st.st_uid != owner.user)
        return notPrivate(path);
    if ((st.st_mode & 07777) != privateFolderMode && fchmod(folder.fd, privateFolderMode) != 0)
        return FileSystemError::check(path, errno);
    return std::nullopt;
}

// Opens the lock file `name` in the private folder, made when missing, as a file of the owner's
// that nobody else can open.
std::optional<QString> openLockFile(int folder, const QByteArray &name, const QString &path, Owner owner,
                                    Descriptor &file)
{
    do
        file.fd =
            openat(folder, name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, privateFileMode);
    while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0)
        return FileSystemError::check(path, errno);
    struct stat st;
    if (fstat(file.fd, &st) != 0)
        return FileSystemError::check(path, errno);
    // Root makes the owner's lock files for them; a file of anybody else's is not a lock of theirs.
    if (st.st_uid != owner.user && st.st_uid == geteuid() && fchown(file.fd, owner.user, owner.group) == 0)
        st.st_uid = owner.user;
    if (!S_ISREG(st.st_mode) || st.st_uid != owner.user)
        return FolderRunLock::tr("%1 is not a lock file of the user's own").arg(path);
    if ((st.st_mode & 07777) != privateFileMode && fchmod(file.fd, privateFileMode) != 0)
        return FileSystemError::check(path, errno);
    return std::nullopt;
}

QString lockFolderFor(uid_t user)
{
    const QString session = QStringLiteral("/run/user/") + QString::number(user);
    // Not the temporary folder of this program's environment: another user's programs must find the
    // same place.
    const QString root = usableRuntime(session, user) ? session : QStringLiteral("/tmp/tidora-%1").arg(user);
    return root + QStringLiteral("/tidora");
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
    // cron and some services set no runtime folder, and a wrong one must not cost the lock.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (usableRuntime(runtime, geteuid()))
        return runtime + QStringLiteral("/tidora");
    return lockFolderFor(geteuid());
}

QString FolderRunLock::lockFolderOf(uid_t user)
{
    return lockFolderFor(user);
}

FolderRunLock::Attempt FolderRunLock::tryTake(const QString &folder, const QString &lockFolder)
{
    struct stat st;
    if (stat(QFile::encodeName(folder).constData(), &st) != 0)
        return {};
    Owner owner{geteuid(), getegid()};
    QString directory = QDir::cleanPath(lockFolder);
    if (owner.user == 0 && st.st_uid != 0) {
        owner = {st.st_uid, st.st_gid};
        directory = lockFolderFor(st.st_uid);
    }
    const QString parentPath = QDir::cleanPath(directory + QStringLiteral("/.."));
    Descriptor parent;
    Descriptor locks;
    std::optional<QString> problem =
        openPrivateFolder(AT_FDCWD, QFile::encodeName(parentPath), parentPath, owner, parent);
    if (!problem)
        problem = openPrivateFolder(parent.fd, QFile::encodeName(QDir(directory).dirName()), directory, owner,
                                    locks);
    const QByteArray name = "folder-" + QByteArray::number(static_cast<quint64>(st.st_dev), 16) + '-' +
                            QByteArray::number(static_cast<quint64>(st.st_ino), 16) + ".lock";
    Descriptor file;
    if (!problem)
        problem =
            openLockFile(locks.fd, name, directory + QLatin1Char('/') + QFile::decodeName(name), owner, file);
    if (problem)
        return {nullptr, false, tr("Cannot take the folder's lock: %1").arg(*problem)};
    int locked;
    do
        locked = flock(file.fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK)
        return {nullptr, true, std::nullopt};
    if (locked != 0)
        return {nullptr, false,
                tr("Cannot take the folder's lock: %1").arg(FileSystemError::check(directory, errno))};
    return {std::shared_ptr<FolderRunLock>(new FolderRunLock(file.release())), false, std::nullopt};
}
