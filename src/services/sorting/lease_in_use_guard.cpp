#include "services/sorting/lease_in_use_guard.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

LeaseInUseGuard::~LeaseInUseGuard()
{
    release();
}

#if defined(__linux__)

InUseGuard::Verdict LeaseInUseGuard::hold(const OpenFolder &folder, const QByteArray &name)
{
    release();
    // Without blocking: a file under another process's write lease fails at once instead of
    // waiting for that lease to be broken.
    int fd;
    do {
        fd = openat(folder.fd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == EWOULDBLOCK ? Verdict::inUse : Verdict::unchecked;
    // A writer that opens the file sends the holder a signal, SIGIO unless told otherwise, whose
    // default is to end the program: this one is ignored unless a handler asks for it.
    if (fcntl(fd, F_SETSIG, SIGURG) != 0 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
        const int error = errno;
        close(fd);
        // Refused while any process has it open for writing. Any other refusal (a file of another
        // user, a file system without leases) leaves the question open.
        return error == EAGAIN ? Verdict::inUse : Verdict::unchecked;
    }
    m_fd = fd;
    if (!sharedWithOtherMachines(folder))
        return Verdict::free;
    // Such a file system answers a status query from what it last heard, for seconds; asked
    // through the open file, it asks the server.
    struct statx refreshed;
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_CTIME, &refreshed) == 0 &&
        (refreshed.stx_mask & STATX_CTIME) != 0)
        m_changedNs =
            static_cast<qint64>(refreshed.stx_ctime.tv_sec) * 1'000'000'000 + refreshed.stx_ctime.tv_nsec;
    return Verdict::heldHereOnly;
}

bool LeaseInUseGuard::sharedWithOtherMachines(const OpenFolder &folder)
{
    // The files of a folder lie on its file system: asked once per folder, not per file.
    if (folder.fd == m_sharedFolder)
        return m_shared;
    m_sharedFolder = folder.fd;
    m_shared = false;
    struct statfs fileSystem;
    if (fstatfs(folder.fd, &fileSystem) != 0)
        return false;
    switch (static_cast<unsigned long>(fileSystem.f_type)) {
    case 0x65735546: // FUSE (sshfs and the like)
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFE534D42: // SMB2
    case 0xFF534D42: // CIFS
    case 0x01021997: // 9P
    case 0x00C36400: // Ceph
    case 0x5346414F: // AFS
        break;
    default:
        return false;
    }
    m_shared = true;
    return true;
}

bool LeaseInUseGuard::writerWaiting()
{
    // While a writer waits, the lease reports the type it is being broken to.
    return m_fd >= 0 && fcntl(m_fd, F_GETLEASE) != F_RDLCK;
}

void LeaseInUseGuard::release()
{
    if (m_fd < 0)
        return;
    // Closing the file lets go of its lease.
    close(m_fd);
    m_fd = -1;
    m_changedNs = 0;
}

#else

InUseGuard::Verdict LeaseInUseGuard::hold(const OpenFolder &, const QByteArray &)
{
    return Verdict::unchecked;
}

bool LeaseInUseGuard::writerWaiting()
{
    return false;
}

void LeaseInUseGuard::release() {}

#endif
