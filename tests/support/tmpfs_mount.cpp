/*
 * Mounts a tmpfs for the object's life, and only once MountNamespace::enter() has succeeded; a
 * failure is kept in m_error instead of thrown.
 */
#include "tmpfs_mount.h"

#include "mount_namespace.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

TmpfsMount::TmpfsMount(const QByteArray &path, qint64 bytes)
    : m_path(path)
{
    if (!MountNamespace::entered()) {
        m_error = QStringLiteral("not in a mount namespace of its own");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (mount("tidora-test", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        m_error =
            QStringLiteral("cannot mount a tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

TmpfsMount::~TmpfsMount()
{
    // MNT_DETACH takes the mount out of the tree even while files on it are still open.
    if (m_mounted)
        umount2(m_path.constData(), MNT_DETACH);
}
