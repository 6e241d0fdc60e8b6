#include "services/sorting/lease_in_use_guard.h"

#include "services/files/posix_file_system.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

LeaseInUseGuard::~LeaseInUseGuard()
{
    forget();
}

#if defined(__linux__)

namespace {

LeaseAhead::Lease leaseOf(int folder, const QByteArray &name, LeaseInUseGuard::Place place)
{
    using Verdict = InUseGuard::Verdict;
    LeaseAhead::Lease lease;
    lease.name = name;
    // Without blocking: a file under another process's write lease fails at once instead of
    // waiting for that lease to be broken.
    int fd;
    do {
        fd = openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        lease.verdict = errno == EWOULDBLOCK ? Verdict::inUse : Verdict::unchecked;
        return lease;
    }
    // A writer that opens the file sends the holder a signal, SIGIO unless told otherwise, whose
    // default is to end the program: this one is ignored unless a handler asks for it.
    if (fcntl(fd, F_SETSIG, SIGURG) != 0 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
        const int error = errno;
        close(fd);
        // Refused while any process has it open for writing. Any other refusal (a file of another
        // user, a file system without leases) leaves the question open.
        lease.verdict = error == EAGAIN ? Verdict::inUse : Verdict::unchecked;
        return lease;
    }
    lease.fd = fd;
    // What is held, so that the move can tell whether it is what it renamed or copied.
    struct stat held;
    if (place.keepsNumbers && fstat(fd, &held) == 0)
        lease.identity = PosixFileSystem::identityOf(held);
    if (!place.shared) {
        lease.verdict = Verdict::free;
        return lease;
    }
    // Such a file system answers a status query from what it last heard, for seconds; asked
    // through the open file, it asks the server.
    struct statx refreshed;
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_CTIME, &refreshed) == 0 &&
        (refreshed.stx_mask & STATX_CTIME) != 0)
        lease.changedNs =
            static_cast<qint64>(refreshed.stx_ctime.tv_sec) * 1'000'000'000 + refreshed.stx_ctime.tv_nsec;
    lease.verdict = Verdict::heldHereOnly;
    return lease;
}

} // namespace

void LeaseInUseGuard::expect(const OpenFolder &folder, const QList<FileMoveOperation> &plan)
{
    forget();
    // Where a file may get a new number under another name or at another moment (network, FUSE and
    // overlay file systems), the move could not tell the file held ahead from one put in its place
    // since: there each file is held just before its move, as it is checked.
    const Place place = placeOf(folder);
    if (!place.keepsNumbers)
        return;
    const int fd = folder.fd;
    m_aheadFolder = fd;
    m_ahead = std::make_unique<LeaseAhead>(
        plan, [fd, place](const QByteArray &name) { return leaseOf(fd, name, place); }, m_aheadAtMost);
}

void LeaseInUseGuard::forget()
{
    release();
    m_ahead.reset();
    m_aheadFolder = -1;
}

InUseGuard::Verdict LeaseInUseGuard::hold(const OpenFolder &folder, const QByteArray &name)
{
    release();
    std::optional<LeaseAhead::Lease> lease;
    if (m_ahead && folder.fd == m_aheadFolder)
        lease = m_ahead->takeOver(name);
    m_heldAhead = lease.has_value() && lease->fd >= 0;
    if (!lease)
        lease = leaseOf(folder.fd, name, placeOf(folder));
    m_fd = lease->fd;
    m_changedNs = lease->changedNs;
    m_identity = lease->identity;
    return lease->verdict;
}

LeaseInUseGuard::Place LeaseInUseGuard::placeOf(const OpenFolder &folder)
{
    // The files of a folder lie on its file system: asked once per folder, not per file.
    if (folder.fd == m_placeFolder)
        return m_place;
    m_placeFolder = folder.fd;
    m_place = {};
    struct statfs fileSystem;
    if (fstatfs(folder.fd, &fileSystem) != 0)
        return m_place;
    switch (static_cast<unsigned long>(fileSystem.f_type)) {
    case 0x65735546: // FUSE (sshfs and the like)
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFE534D42: // SMB2
    case 0xFF534D42: // CIFS
    case 0x01021997: // 9P
    case 0x00C36400: // Ceph
    case 0x5346414F: // AFS
        m_place = {.shared = true, .keepsNumbers = false};
        break;
    case 0x794C7630: // overlay: a file copied up from a lower layer by its rename may change number
        m_place.keepsNumbers = false;
        break;
    default:
        break;
    }
    return m_place;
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
    if (m_heldAhead)
        m_ahead->giveBack();
    else
        close(m_fd);
    m_heldAhead = false;
    m_fd = -1;
    m_changedNs = 0;
    m_identity = {};
}

#else

void LeaseInUseGuard::expect(const OpenFolder &, const QList<FileMoveOperation> &) {}

void LeaseInUseGuard::forget() {}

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
