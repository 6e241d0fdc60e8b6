#include "fat_mount.h"

#include "mount_namespace.h"
#include "tmpfs_mount.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <vector>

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

bool FatMount::unmount()
{
    // The volume stays busy for a moment after its last file is closed: FUSE lets go of files
    // after the close has returned.
    for (int tries = 0; umount2(m_path.constData(), 0) != 0; ++tries) {
        if (errno != EBUSY || tries == 100)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_mounted = false;
    return true;
}

bool FatMount::remount()
{
    struct stat before;
    if (!m_mounted || stat(m_path.constData(), &before) != 0)
        return false;
    // A card put back gets another device number, as a loaded system gives it: the numbers let go
    // of are held by other mounts meanwhile, or the volume would get its old number back.
    std::vector<std::unique_ptr<TmpfsMount>> holders;
    for (int n = 0; n < 8; ++n) {
        if (!unmount())
            return false;
        const QByteArray holder = m_path + ".held" + QByteArray::number(n);
        if (mkdir(holder.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        holders.push_back(std::make_unique<TmpfsMount>(holder, 1 << 20));
        mount();
        struct stat after;
        if (!m_mounted || stat(m_path.constData(), &after) != 0)
            return false;
        if (after.st_dev != before.st_dev)
            return true;
    }
    return false;
}

FatMount::~FatMount()
{
    // The serving process ends once the detached volume is no longer in use.
    if (m_mounted)
        umount2(m_path.constData(), MNT_DETACH);
    QFile::remove(QFile::decodeName(m_image));
}
