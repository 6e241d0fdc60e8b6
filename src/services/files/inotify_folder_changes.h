#pragma once

#include "services/files/folder_changes.h"

#include <QByteArray>
#include <memory>
#include <sys/types.h>

class QSocketNotifier;

// FolderChanges from inotify, read through a QSocketNotifier on the inotify descriptor rather than
// QFileSystemWatcher: that reports no file closed after writing (only the names of a folder changing),
// swallows the kernel's queue overflow, and has no word for a file system taken away. While the folder
// is missing, its nearest existing ancestor is watched for it to be made again, and the mount table
// (/proc/self/mountinfo, which signals a change as an exceptional condition) for a card put back.
class InotifyFolderChanges final : public FolderChanges
{
    Q_OBJECT

public:
    explicit InotifyFolderChanges(QObject *parent = nullptr);
    ~InotifyFolderChanges() override;

    void watch(const QString &folder) override;

private:
    bool arm();
    void drop();
    void readEvents();
    void mountsChanged();
    bool sameFolderStillThere() const;

    int m_inotify = -1;
    int m_mounts = -1;
    std::unique_ptr<QSocketNotifier> m_events;
    std::unique_ptr<QSocketNotifier> m_mountEvents;
    QByteArray m_folder;
    int m_folderWatch = -1;   // on the folder itself while it is there
    int m_ancestorWatch = -1; // on the nearest existing ancestor while it is not
    dev_t m_device = 0;
    ino_t m_inode = 0;
};
