#include "mount_namespace.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool isInside = false;
QString reason;

bool writeProcFile(const char *path, const QByteArray &content)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written =
        write(fd, content.constData(), static_cast<size_t>(content.size())) == content.size();
    close(fd);
    return written;
}

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Another user becomes root of a new user namespace, which may then have mount namespaces.
bool enterAsUser()
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        reason = systemError("no user namespace");
        return false;
    }
    if (!writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1")) {
        reason = systemError("cannot map the user into its namespace");
        return false;
    }
    return true;
}

// Only the root of a mount can be made private, and in a chroot or a container "/" may be a mere
// folder of another file system. Then "/" is bound onto itself, and the process moves its root onto
// that new mount: ".." at the root is the one lookup that steps onto a mount covering the root.
bool makePrivate()
{
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr ||
        mount("/", "/", nullptr, MS_BIND | MS_REC, nullptr) != 0 || chdir("/..") != 0 || chroot(".") != 0 ||
        chdir(folder) != 0)
        return false;
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace

bool MountNamespace::enter()
{
    if (isInside)
        return true;
    if (unshare(CLONE_NEWNS) != 0 && !enterAsUser()) {
        reason = QStringLiteral("this machine does not let a test mount file systems (%1)").arg(reason);
        return false;
    }
    // Mounts made here must not reach the machine's own namespace.
    if (!makePrivate()) {
        reason = systemError("cannot make the mounts private");
        return false;
    }
    isInside = true;
    return true;
}

bool MountNamespace::entered()
{
    return isInside;
}

QString MountNamespace::unavailableReason()
{
    return reason;
}
