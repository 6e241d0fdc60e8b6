#pragma once

#include <QByteArray>
#include <QString>

// A FAT volume, as on a camera card or a USB stick, mounted at an existing folder for the object's
// life through FUSE, inside the test program's own mount namespace (MountNamespace::enter). Like
// the FAT drivers of network and FUSE file systems it knows neither hard links, nor the exclusive
// rename, nor nameless files, owners, modes or extended attributes.
class FatMount
{
public:
    FatMount(const QByteArray &path, qint64 bytes);
    ~FatMount();
    FatMount(const FatMount &) = delete;
    FatMount &operator=(const FatMount &) = delete;

    bool isMounted() const { return m_mounted; }
    // Unmounts the volume and mounts it again, as when a card is taken out and put back: with
    // another device number.
    bool remount();
    // Why the volume could not be mounted, for the message of a skipped test.
    const QString &error() const { return m_error; }

private:
    void mount();
    bool unmount();

    QByteArray m_path;
    QByteArray m_image;
    bool m_mounted = false;
    QString m_error;
};
