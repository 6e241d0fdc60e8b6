#include "services/files/posix_copy.h"

#include "services/files/retrying.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The largest list of attribute names, and the largest attribute value, Linux allows.
constexpr std::size_t attributeLimit = 64 * 1024;
constexpr std::size_t bufferSize = 256 * 1024;

// One buffer per worker thread, made once: a move of ten thousand small files should not allocate
// ten thousand buffers.
char *threadBuffer()
{
    thread_local const std::unique_ptr<char[]> buffer(new char[bufferSize]);
    return buffer.get();
}

// A length that means "up to the end of the file".
constexpr off_t toTheEnd = -1;

int copyThroughBuffer(int in, int out, off_t offset, off_t length)
{
    char *data = threadBuffer();
    while (length != 0) {
        const auto want = static_cast<std::size_t>(length == toTheEnd ? off_t(bufferSize)
                                                                      : std::min(length, off_t(bufferSize)));
        const ssize_t got = retrying([&] { return pread(in, data, want, offset); });
        if (got < 0)
            return errno;
        if (got == 0)
            return 0; // the file has shrunk; the check before its removal will see that
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = retrying([&] {
                return pwrite(out, data + done, static_cast<std::size_t>(got - done), offset + done);
            });
            if (written < 0)
                return errno;
            done += written;
        }
        offset += got;
        if (length != toTheEnd)
            length -= got;
    }
    return 0;
}

int copyRange(int in, int out, off_t offset, off_t length)
{
#if defined(__linux__)
    // The kernel copies without the data passing through this process, and within one file system
    // may share the blocks; between two different ones it mostly refuses, at its first call.
    bool first = true;
    while (length != 0) {
        loff_t inOffset = offset;
        loff_t outOffset = offset;
        const auto want =
            static_cast<std::size_t>(length == toTheEnd ? off_t(1) << 30 : std::min(length, off_t(1) << 30));
        const ssize_t copied =
            retrying([&] { return copy_file_range(in, &inOffset, out, &outOffset, want, 0); });
        if (copied < 0) {
            if (first && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
                return copyThroughBuffer(in, out, offset, length);
            return errno;
        }
        if (copied == 0)
            return 0;
        first = false;
        offset += copied;
        if (length != toTheEnd)
            length -= copied;
    }
    return 0;
#else
    return copyThroughBuffer(in, out, offset, length);
#endif
}

#if defined(__APPLE__)
ssize_t listAttributes(int fd, char *names, std::size_t size)
{
    return flistxattr(fd, names, size, 0);
}
ssize_t readAttribute(int fd, const char *name, char *value, std::size_t size)
{
    return fgetxattr(fd, name, value, size, 0, 0);
}
int writeAttribute(int fd, const char *name, const char *value, std::size_t size)
{
    return fsetxattr(fd, name, value, size, 0, 0);
}
bool worthCopying(const char *)
{
    return true;
}
#else
ssize_t listAttributes(int fd, char *names, std::size_t size)
{
    return flistxattr(fd, names, size);
}
ssize_t readAttribute(int fd, const char *name, char *value, std::size_t size)
{
    return fgetxattr(fd, name, value, size);
}
int writeAttribute(int fd, const char *name, const char *value, std::size_t size)
{
    return fsetxattr(fd, name, value, size, 0);
}
// The user's own attributes (a download's origin, tags) and the access control list. Security labels
// belong to the destination's policy and file capabilities would grant privileges anew, so neither
// is carried.
bool worthCopying(const char *name)
{
    return std::strncmp(name, "user.", 5) == 0 || std::strcmp(name, "system.posix_acl_access") == 0;
}
#endif

int copyAttributes(int in, int out)
{
    char *names = threadBuffer();
    char *value = names + attributeLimit;
    const ssize_t listed = retrying([&] { return listAttributes(in, names, attributeLimit); });
    if (listed < 0)
        return PosixCopy::cannotHold(errno) ? 0 : errno;
    for (const char *name = names; name < names + listed; name += std::strlen(name) + 1) {
        if (!worthCopying(name))
            continue;
        const ssize_t size = retrying([&] { return readAttribute(in, name, value, attributeLimit); });
        if (size < 0) {
            if (errno == ENODATA || PosixCopy::cannotHold(errno))
                continue;
            return errno;
        }
        if (retrying([&] { return writeAttribute(out, name, value, static_cast<std::size_t>(size)); }) != 0 &&
            !PosixCopy::cannotHold(errno))
            return errno;
    }
    return 0;
}

} // namespace

bool PosixCopy::cannotHold(int error)
{
    switch (error) {
    case ENOSYS:
    case EPERM:
    case EACCES:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case EINVAL:
    case E2BIG:
    case ERANGE:
    case ENOSPC:
    case EDQUOT:
        return true;
    default:
        return false;
    }
}

int PosixCopy::content(int in, int out, const struct stat &source)
{
    if (source.st_size == 0)
        return 0;
#if defined(__linux__)
    if (source.st_size >= (1 << 20))
        posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    // Fewer blocks than the length needs: the file has holes, and only its data is copied.
    const bool sparse = static_cast<off_t>(source.st_blocks) * 512 < source.st_size;
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
    if (sparse) {
        for (off_t offset = 0;;) {
            const off_t data = lseek(in, offset, SEEK_DATA);
            if (data < 0) {
                if (errno == ENXIO)
                    break; // only a hole is left
                if (errno == EINVAL || errno == EOPNOTSUPP)
                    return copyRange(in, out, offset, toTheEnd);
                return errno;
            }
            const off_t hole = lseek(in, data, SEEK_HOLE);
            if (hole < 0)
                return errno;
            if (const int error = copyRange(in, out, data, hole - data))
                return error;
            offset = hole;
        }
        // A hole at the end has a length but no data to write.
        return retrying([&] { return ftruncate(out, source.st_size); }) == 0 ? 0 : errno;
    }
#endif
    return copyRange(in, out, 0, toTheEnd);
}

int PosixCopy::metadata(int in, int out, const struct stat &source)
{
    // The owner first: a change of owner clears attributes and mode bits that the steps after it set.
    bool ownerKept = retrying([&] { return fchown(out, source.st_uid, source.st_gid); }) == 0;
    if (!ownerKept && !cannotHold(errno))
        return errno;
    if (const int error = copyAttributes(in, out))
        return error;
    mode_t mode = source.st_mode & 07777;
    // A set-user-ID program of another user must not become one of the user who moved it.
    if (!ownerKept)
        mode &= ~mode_t(S_ISUID | S_ISGID);
    if (retrying([&] { return fchmod(out, mode); }) != 0 && !cannotHold(errno))
        return errno;
#if defined(__APPLE__)
    const timespec times[2] = {source.st_atimespec, source.st_mtimespec};
#else
    const timespec times[2] = {source.st_atim, source.st_mtim};
#endif
    if (retrying([&] { return futimens(out, times); }) != 0 && !cannotHold(errno))
        return errno;
    return 0;
}
