#include "services/files/identical_files.h"

#include "services/files/posix_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr qint64 blockSize = 4096;
// The stream starts small, as most files that differ do so early, and grows to a size at which
// the calls cost nothing beside the reading.
constexpr qint64 firstChunk = 64 * 1024;
constexpr qint64 largestChunk = 1024 * 1024;

// Network and FUSE file systems may answer a read or a status query from what they cached.
bool cachedReads(int fd)
{
    struct statfs fileSystem;
    if (fstatfs(fd, &fileSystem) != 0)
        return true;
    switch (static_cast<unsigned long>(fileSystem.f_type)) {
    case 0x65735546: // FUSE
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFE534D42: // SMB2
    case 0xFF534D42: // CIFS
    case 0x01021997: // 9P
    case 0x00C36400: // Ceph
    case 0x5346414F: // AFS
        return true;
    default:
        return false;
    }
}

int freshStatus(int fd, bool cached, struct stat &st)
{
#if defined(__linux__)
    if (cached) {
        struct statx refreshed;
        statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &refreshed);
    }
#endif
    return fstat(fd, &st) == 0 ? 0 : errno;
}

// Opened without following a link, without waiting on a special file and, as nothing else would
// keep reading from changing the access time, only with O_NOATIME.
int openQuietly(const OpenFolder &folder, const QByteArray &name, int &error)
{
    const int fd = openat(folder.fd, name.constData(),
                          O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_NOATIME);
    error = fd < 0 ? errno : 0;
    return fd;
}

// False when the file ended early: it was cut short since its size was read.
bool readFully(int fd, char *buffer, qint64 length, qint64 offset, int &error)
{
    while (length > 0) {
        const ssize_t got = pread(fd, buffer, static_cast<size_t>(length), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            return false;
        }
        buffer += got;
        length -= got;
        offset += got;
    }
    return true;
}

bool sameIdentity(const FileIdentity &a, const FileIdentity &b)
{
    return a.sameFile(b) && a.size == b.size && a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
}

} // namespace

IdenticalFiles::Comparison::~Comparison()
{
    for (const int fd : m_fds) {
        if (fd >= 0)
            close(fd);
    }
}

IdenticalFiles::Comparison::Comparison(Comparison &&other) noexcept
    : m_verdict(other.m_verdict)
    , m_error(other.m_error)
    , m_trusted(other.m_trusted)
    , m_first(other.m_first)
    , m_second(other.m_second)
    , m_firstOwner(other.m_firstOwner)
{
    std::swap(m_fds, other.m_fds);
}

IdenticalFiles::Comparison &IdenticalFiles::Comparison::operator=(Comparison &&other) noexcept
{
    std::swap(m_fds, other.m_fds);
    m_verdict = other.m_verdict;
    m_error = other.m_error;
    m_trusted = other.m_trusted;
    m_first = other.m_first;
    m_second = other.m_second;
    m_firstOwner = other.m_firstOwner;
    return *this;
}

bool IdenticalFiles::Comparison::unchanged() const
{
    const FileIdentity *compared[2] = {&m_first, &m_second};
    for (int k = 0; k < 2; ++k) {
        struct stat st;
        if (m_fds[k] < 0 || freshStatus(m_fds[k], !m_trusted, st) != 0 ||
            !sameIdentity(PosixFileSystem::identityOf(st), *compared[k]))
            return false;
    }
    return true;
}

IdenticalFiles::Comparison IdenticalFiles::compare(const OpenFolder &firstFolder, const QByteArray &firstName,
                                                   const OpenFolder &secondFolder,
                                                   const QByteArray &secondName)
{
    Comparison comparison;
    // Two status queries tell most pairs apart before anything is opened.
    struct stat named[2];
    if (fstatat(firstFolder.fd, firstName.constData(), &named[0], AT_SYMLINK_NOFOLLOW) != 0 ||
        fstatat(secondFolder.fd, secondName.constData(), &named[1], AT_SYMLINK_NOFOLLOW) != 0) {
        comparison.m_error = errno;
        return comparison;
    }
    if (!S_ISREG(named[0].st_mode) || !S_ISREG(named[1].st_mode))
        return comparison;
    comparison.m_first = PosixFileSystem::identityOf(named[0]);
    comparison.m_second = PosixFileSystem::identityOf(named[1]);
    if (comparison.m_first.sameFile(comparison.m_second)) {
        comparison.m_verdict = Verdict::sameFile;
        return comparison;
    }
    if (named[0].st_size != named[1].st_size) {
        comparison.m_verdict = Verdict::different;
        return comparison;
    }

    int &error = comparison.m_error;
    comparison.m_fds[0] = openQuietly(firstFolder, firstName, error);
    if (comparison.m_fds[0] >= 0)
        comparison.m_fds[1] = openQuietly(secondFolder, secondName, error);
    if (comparison.m_fds[1] < 0)
        return comparison;
    // One file system answers for both when they are on one device.
    comparison.m_trusted = !cachedReads(comparison.m_fds[0]) &&
                           (named[0].st_dev == named[1].st_dev || !cachedReads(comparison.m_fds[1]));
    // What is read is what was opened, which may no longer be what the names showed.
    struct stat opened[2];
    for (int k = 0; k < 2; ++k) {
        if ((error = freshStatus(comparison.m_fds[k], !comparison.m_trusted, opened[k])) != 0 ||
            !S_ISREG(opened[k].st_mode))
            return comparison;
    }
    comparison.m_first = PosixFileSystem::identityOf(opened[0]);
    comparison.m_second = PosixFileSystem::identityOf(opened[1]);
    comparison.m_firstOwner = opened[0].st_uid;
    if (comparison.m_first.sameFile(comparison.m_second))
        comparison.m_verdict = Verdict::sameFile;
    else if (opened[0].st_size != opened[1].st_size)
        comparison.m_verdict = Verdict::different;
    else
        comparison.m_verdict =
            compareContent(comparison.m_fds[0], comparison.m_fds[1], opened[0].st_size, error);
    return comparison;
}

IdenticalFiles::Verdict IdenticalFiles::compareContent(int first, int second, qint64 size, int &error)
{
    thread_local std::vector<char> buffers[2];
    const auto same = [&](qint64 offset, qint64 length) {
        if (length == 0)
            return true;
        for (std::vector<char> &buffer : buffers) {
            if (static_cast<qint64>(buffer.size()) < length)
                buffer.resize(static_cast<std::size_t>(std::max(length, firstChunk)));
        }
        return readFully(first, buffers[0].data(), length, offset, error) &&
               readFully(second, buffers[1].data(), length, offset, error) &&
               std::memcmp(buffers[0].data(), buffers[1].data(), static_cast<std::size_t>(length)) == 0;
    };
    // Files that differ mostly do so in a header or a trailer: two small reads tell them apart.
    const qint64 head = std::min(size, blockSize);
    const qint64 tailStart = std::max(head, size - blockSize);
    if (!same(0, head) || !same(tailStart, size - tailStart))
        return error != 0 ? Verdict::unreadable : Verdict::different;
    if (tailStart - head > largestChunk) {
        posix_fadvise(first, head, tailStart - head, POSIX_FADV_SEQUENTIAL);
        posix_fadvise(second, head, tailStart - head, POSIX_FADV_SEQUENTIAL);
    }
    qint64 chunk = firstChunk;
    for (qint64 offset = head; offset < tailStart;
         offset += chunk, chunk = std::min(chunk * 2, largestChunk)) {
        if (!same(offset, std::min(chunk, tailStart - offset)))
            return error != 0 ? Verdict::unreadable : Verdict::different;
    }
    return Verdict::identical;
}
