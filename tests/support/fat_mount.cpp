#include "fat_mount.h"

#include "mount_namespace.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <thread>

namespace {

constexpr long fuseMagic = 0x65735546;

QString run(const QString &program, const QStringList &arguments)
{
    const QString path = QStandardPaths::findExecutable(program, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    if (path.isEmpty())
        return program + QStringLiteral(" is not installed");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return program + QStringLiteral(" did not end");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll()).trimmed();
    return {};
}

} // namespace

FatMount::FatMount(const QByteArray &path, qint64 bytes)
    : m_path(path)
    , m_image(path + ".img")
{
    if (!MountNamespace::entered()) {
        m_error = QStringLiteral("not in a mount namespace of its own");
        return;
    }
    QFile image(QFile::decodeName(m_image));
    if (!image.open(QIODevice::WriteOnly) || !image.resize(bytes)) {
        m_error = QStringLiteral("cannot make the image file");
        return;
    }
    image.close();
    if (!(m_error = run(QStringLiteral("mkfs.fat"),
                        {QStringLiteral("-F"), QStringLiteral("32"), QFile::decodeName(m_image)}))
             .isEmpty())
        return;
    mount();
}

void FatMount::mount()
{
    // fusefat mounts the volume before it returns, and serves it from a process of its own after.
    if (!(m_error = run(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"),
                                                    QFile::decodeName(m_image), QFile::decodeName(m_path)}))
             .isEmpty())
        return;
    struct statfs volume;
    if (statfs(m_path.constData(), &volume) != 0 || volume.f_type != fuseMagic) {
        m_error = QStringLiteral("fusefat reported no error, but nothing is mounted");
        return;
    }
    m_mounted = true;
}

bool FatMount::remount()
{
    if (!m_mounted)
        return false;
    // The volume stays busy for a moment after its last file is closed: FUSE lets go of files
    // after the close has returned.
    for (int tries = 0; umount2(m_path.constData(), 0) != 0; ++tries) {
        if (errno != EBUSY || tries == 100)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_mounted = false;
    mount();
    return m_mounted;
}

FatMount::~FatMount()
{
    // The serving process ends once the detached volume is no longer in use.
    if (m_mounted)
        umount2(m_path.constData(), MNT_DETACH);
    QFile::remove(QFile::decodeName(m_image));
}
