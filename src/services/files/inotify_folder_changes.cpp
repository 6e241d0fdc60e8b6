#include "services/files/inotify_folder_changes.h"

#include "services/files/file_name_codec.h"

#include <QPointer>
#include <QSocketNotifier>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What brings files into the folder. A write alone is left out: the close that ends it tells more,
// and a slow writer would wake the program at every block.
constexpr uint32_t arrivals = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE;
constexpr uint32_t folderLost = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
// Reads per wake-up: a burst is read in slices, so that the event loop goes on between them.
constexpr int readsPerWakeUp = 8;

} // namespace

InotifyFolderChanges::InotifyFolderChanges(QObject *parent)
    : FolderChanges(parent)
    , m_inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    , m_mounts(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC))
{
    if (m_inotify >= 0) {
        m_events = std::make_unique<QSocketNotifier>(m_inotify, QSocketNotifier::Read);
        connect(m_events.get(), &QSocketNotifier::activated, this, &InotifyFolderChanges::readEvents);
    }
    if (m_mounts >= 0) {
        m_mountEvents = std::make_unique<QSocketNotifier>(m_mounts, QSocketNotifier::Exception);
        connect(m_mountEvents.get(), &QSocketNotifier::activated, this, &InotifyFolderChanges::mountsChanged);
    }
}

InotifyFolderChanges::~InotifyFolderChanges()
{
    m_events.reset();
    m_mountEvents.reset();
    if (m_inotify >= 0)
        close(m_inotify);
    if (m_mounts >= 0)
        close(m_mounts);
}

void InotifyFolderChanges::watch(const QString &folder)
{
    m_folder = FileNameCodec::encode(folder);
    arm();
}

void InotifyFolderChanges::drop()
{
    for (int *watch : {&m_folderWatch, &m_ancestorWatch}) {
        if (*watch >= 0)
            inotify_rm_watch(m_inotify, *watch);
        *watch = -1;
    }
}

// Watches the folder when it is there, and otherwise its nearest existing ancestor; true when the
// folder is watched. The folder is looked for once more after the ancestor is watched, so that one
// made in between is not missed.
bool InotifyFolderChanges::arm()
{
    drop();
    if (m_inotify < 0 || m_folder.isEmpty())
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_folderWatch =
            inotify_add_watch(m_inotify, m_folder.constData(), arrivals | folderLost | IN_ONLYDIR);
        struct stat status = {};
        if (m_folderWatch >= 0 && stat(m_folder.constData(), &status) == 0) {
            m_device = status.st_dev;
            m_inode = status.st_ino;
            if (m_ancestorWatch >= 0)
                inotify_rm_watch(m_inotify, m_ancestorWatch);
            m_ancestorWatch = -1;
            return true;
        }
        if (m_folderWatch >= 0)
            inotify_rm_watch(m_inotify, m_folderWatch);
        m_folderWatch = -1;
        if (m_ancestorWatch >= 0)
            continue;
        QByteArray ancestor = m_folder;
        while (m_ancestorWatch < 0 && ancestor != "/") {
            const qsizetype cut = ancestor.lastIndexOf('/');
            ancestor = cut <= 0 ? QByteArray("/") : ancestor.left(cut);
            m_ancestorWatch =
                inotify_add_watch(m_inotify, ancestor.constData(),
                                  IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        }
    }
    return false;
}

bool InotifyFolderChanges::sameFolderStillThere() const
{
    struct stat status = {};
    return stat(m_folder.constData(), &status) == 0 && status.st_dev == m_device && status.st_ino == m_inode;
}

void InotifyFolderChanges::readEvents()
{
    bool arrived = false;
    bool lost = false;
    bool ancestorChanged = false;
    bool overflow = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (int reads = 0; reads < readsPerWakeUp; ++reads) {
        const ssize_t size = read(m_inotify, buffer, sizeof buffer);
        if (size <= 0)
            break;
        for (ssize_t at = 0; at < size;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW)
                overflow = true;
            else if (event->wd == m_folderWatch && m_folderWatch >= 0 && (event->mask & folderLost))
                lost = true;
            else if (event->wd == m_folderWatch && m_folderWatch >= 0 && !(event->mask & IN_ISDIR))
                arrived = true; // a folder made inside, such as a category folder, brings no file
            else if (event->wd == m_ancestorWatch && m_ancestorWatch >= 0)
                ancestorChanged = true;
        }
    }
    // Lost events may have hidden the folder's removal.
    if (overflow && m_folderWatch >= 0 && !sameFolderStillThere())
        lost = true;

    const QPointer<InotifyFolderChanges> self(this);
    if (lost) {
        emit folderGone();
        if (!self)
            return;
        arrived = arm() && !overflow;
    } else if (ancestorChanged) {
        arrived = arm() && !overflow;
    }
    if (overflow)
        emit overflowed();
    else if (arrived)
        emit changed();
}

// A file system mounted or taken away: the folder may have come back, or the path may now lead to
// another folder than the one watched.
void InotifyFolderChanges::mountsChanged()
{
    if (m_folderWatch >= 0 && sameFolderStillThere())
        return;
    const QPointer<InotifyFolderChanges> self(this);
    if (m_folderWatch >= 0) {
        emit folderGone();
        if (!self)
            return;
    }
    if (arm())
        emit changed();
}
