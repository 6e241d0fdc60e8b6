#include "services/files/posix_file_system.h"

#include "services/files/file_name_codec.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/syscall.h>
#endif

namespace {

// Retries a call that a signal interrupted.
template <typename Call> auto retrying(Call call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

FileSystem::Kind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileSystem::Kind::file;
    if (S_ISDIR(mode))
        return FileSystem::Kind::directory;
    return FileSystem::Kind::other;
}

// Renames only when nothing is at `to`, atomically, so that a file that appears there after a
// check is never replaced.
int renameExclusive(int dirFd, const char *from, const char *to)
{
#if defined(__linux__) && defined(SYS_renameat2)
    if (retrying([&] {
            return static_cast<int>(syscall(SYS_renameat2, dirFd, from, dirFd, to, RENAME_NOREPLACE));
        }) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#elif defined(__APPLE__)
    if (renameatx_np(dirFd, from, dirFd, to, RENAME_EXCL) == 0)
        return 0;
    if (errno != ENOTSUP)
        return errno;
#endif
    // The file system knows no exclusive rename: a hard link is just as exclusive.
    if (linkat(dirFd, from, dirFd, to, 0) != 0)
        return errno;
    if (unlinkat(dirFd, from, 0) != 0) {
        const int error = errno;
        unlinkat(dirFd, to, 0);
        return error;
    }
    return 0;
}

QByteArray parentOf(const QByteArray &name)
{
    const qsizetype slash = name.lastIndexOf('/');
    return slash < 0 ? QByteArray() : name.left(slash + 1);
}

int copyContent(int in, int out)
{
#if defined(__linux__)
    for (;;) {
        const ssize_t copied =
            retrying([&] { return copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0); });
        if (copied == 0)
            return 0;
        if (copied < 0) {
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
                break; // an older kernel or file system: copy through a buffer instead
            return errno;
        }
    }
#endif
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = retrying([&] { return read(in, buffer, sizeof buffer); });
        if (got == 0)
            return 0;
        if (got < 0)
            return errno;
        for (ssize_t done = 0; done < got;) {
            const ssize_t written =
                retrying([&] { return write(out, buffer + done, static_cast<size_t>(got - done)); });
            if (written < 0)
                return errno;
            done += written;
        }
    }
}

std::atomic<unsigned> partCounter{0};

qint64 nanoseconds(const timespec &time)
{
    return static_cast<qint64>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileIdentity identityOf(const struct stat &st)
{
#if defined(__APPLE__)
    const timespec &modified = st.st_mtimespec;
    const timespec &changed = st.st_ctimespec;
#else
    const timespec &modified = st.st_mtim;
    const timespec &changed = st.st_ctim;
#endif
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), static_cast<qint64>(st.st_size),
            nanoseconds(modified), nanoseconds(changed)};
}

} // namespace

int PosixFileSystem::openFolder(const QString &path, OpenFolder &folder)
{
    const int fd = retrying(
        [&] { return open(FileNameCodec::encode(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return errno;
    folder.fd = fd;
    folder.path = path;
    return 0;
}

void PosixFileSystem::closeFolder(OpenFolder &folder)
{
    if (folder.fd >= 0)
        close(folder.fd);
    folder.fd = -1;
}

int PosixFileSystem::list(const OpenFolder &folder, std::vector<Entry> &entries)
{
    const int fd = retrying([&] { return openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return errno;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        const int error = errno;
        close(fd);
        return error;
    }
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        entries.push_back({QByteArray(name), entry->d_type});
    }
    closedir(dir);
    return error;
}

FileSystem::Status PosixFileSystem::status(const OpenFolder &folder, const QByteArray &name)
{
    struct stat st;
    if (fstatat(folder.fd, name.constData(), &st, 0) != 0)
        return {errno, Kind::other, 0, {}};
    return {0, kindOf(st.st_mode), static_cast<qint64>(st.st_size), identityOf(st)};
}

bool PosixFileSystem::entryExists(const OpenFolder &folder, const QByteArray &name)
{
    struct stat st;
    return fstatat(folder.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int PosixFileSystem::makeDirectories(const OpenFolder &folder, const QByteArray &name)
{
    qsizetype from = 0;
    while (from < name.size()) {
        qsizetype slash = name.indexOf('/', from);
        if (slash < 0)
            slash = name.size();
        const QByteArray prefix = name.left(slash);
        from = slash + 1;
        if (prefix.isEmpty() || prefix.endsWith('/'))
            continue;
        if (mkdirat(folder.fd, prefix.constData(), 0777) == 0)
            continue;
        const int error = errno;
        if (error != EEXIST)
            return error;
        struct stat st;
        if (fstatat(folder.fd, prefix.constData(), &st, 0) != 0 || !S_ISDIR(st.st_mode))
            return EEXIST;
    }
    return 0;
}

int PosixFileSystem::renameNoReplace(const OpenFolder &folder, const QByteArray &from, const QByteArray &to)
{
    return renameExclusive(folder.fd, from.constData(), to.constData());
}

int PosixFileSystem::copyNoReplace(const OpenFolder &folder, const QByteArray &from, const QByteArray &to)
{
    if (entryExists(folder, to))
        return EEXIST;
    const int in = retrying([&] { return openat(folder.fd, from.constData(), O_RDONLY | O_CLOEXEC); });
    if (in < 0)
        return errno;
    struct stat source;
    if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
        const int error = S_ISDIR(source.st_mode) ? EISDIR : errno;
        close(in);
        return error ? error : EINVAL;
    }
    // The copy is written under a hidden name and given its real name only when complete, so
    // that a failure or a crash never leaves a partial file under a name the user would trust.
    const QByteArray part = parentOf(to) + ".tidora-" + QByteArray::number(getpid()) + '-' +
                            QByteArray::number(partCounter.fetch_add(1)) + ".part";
    const int out = retrying(
        [&] { return openat(folder.fd, part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
    if (out < 0) {
        const int error = errno;
        close(in);
        return error;
    }
    int error = copyContent(in, out);
    close(in);
    if (error == 0 && fchmod(out, source.st_mode & 07777) != 0)
        error = errno;
#if defined(__APPLE__)
    const timespec times[2] = {source.st_atimespec, source.st_mtimespec};
#else
    const timespec times[2] = {source.st_atim, source.st_mtim};
#endif
    if (error == 0 && futimens(out, times) != 0)
        error = errno;
    if (error == 0 && fsync(out) != 0)
        error = errno;
    if (close(out) != 0 && error == 0)
        error = errno;
    if (error == 0)
        error = renameExclusive(folder.fd, part.constData(), to.constData());
    if (error != 0)
        unlinkat(folder.fd, part.constData(), 0);
    return error;
}

int PosixFileSystem::removeFile(const OpenFolder &folder, const QByteArray &name)
{
    return unlinkat(folder.fd, name.constData(), 0) == 0 ? 0 : errno;
}
