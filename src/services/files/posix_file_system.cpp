#include "services/files/posix_file_system.h"

#include "services/files/file_name_codec.h"
#include "services/files/posix_copy.h"
#include "services/files/posix_path.h"
#include "services/files/rename_calls.h"
#include "services/files/retrying.h"

#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#endif

namespace {

FileSystem::Kind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileSystem::Kind::file;
    if (S_ISDIR(mode))
        return FileSystem::Kind::directory;
    if (S_ISLNK(mode))
        return FileSystem::Kind::link;
    return FileSystem::Kind::other;
}

qint64 nanoseconds(const timespec &time)
{
    return static_cast<qint64>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The status of an open file as its file system has it now. Network and FUSE file systems answer a
// status query from what they last heard, for seconds (sshfs: twenty): a file that another machine
// wrote to since would look unchanged. Asked through the open file, they ask the server.
int freshStatus(int fd, struct stat &st)
{
#if defined(__linux__)
    struct statx refreshed;
    statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &refreshed);
#endif
    return fstat(fd, &st) == 0 ? 0 : errno;
}

FileSystem::Status statusOf(const struct stat &st)
{
    return {0, kindOf(st.st_mode), static_cast<qint64>(st.st_size), PosixFileSystem::identityOf(st)};
}

bool sameContent(const FileIdentity &a, const FileIdentity &b)
{
    return a.sameFile(b) && a.size == b.size && a.modifiedNs == b.modifiedNs;
}

// A hidden name, marked as Tidora's so that whoever finds one knows what it is, that nothing in the
// folder holds: random, and short enough for FAT to keep in one long-name entry. Looked for first,
// as some of the renames that give it cannot refuse to replace.
QByteArray freeHiddenName(int dirFd, const char *suffix)
{
    thread_local QRandomGenerator generator = [] {
        std::array<quint32, 8> seed;
        QRandomGenerator::system()->fillRange(seed.data(), seed.size());
        return QRandomGenerator(seed.data(), seed.size());
    }();
    // Lower case and digits only: FAT does not tell names apart by case.
    constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (;;) {
        QByteArray name = ".tidora-";
        for (int i = 0; i < 3; ++i)
            name += digits[generator.bounded(36)];
        name += suffix;
        struct stat st;
        if (fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            return name;
    }
}

// The status of the entry at `name`, a regular file's as its file system has it now.
int freshStatusAt(int dirFd, const char *name, struct stat &st)
{
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISREG(st.st_mode)) {
        // Where the file cannot be opened, the status by name is all there is to go by.
        const int fd = retrying(
            [&] { return openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
        if (fd >= 0) {
            struct stat fresh;
            if (freshStatus(fd, fresh) == 0)
                st = fresh;
            close(fd);
        }
    }
    return 0;
}

// Removes a file of this program's own making while it is `expected`, unchanged: by its name, in
// one step, as no other program puts a file under such a name on purpose.
int removeOwnFileAt(int dirFd, const char *name, const FileIdentity &expected)
{
    struct stat st;
    if (const int error = freshStatusAt(dirFd, name, st); error != 0)
        return error;
    const FileIdentity found = PosixFileSystem::identityOf(st);
    if (S_ISDIR(st.st_mode) || !sameContent(found, expected) || found.changedNs != expected.changedNs)
        return ESTALE;
    return unlinkat(dirFd, name, 0) == 0 ? 0 : errno;
}

int removeIfUnchangedAt(RenameCalls &calls, int dirFd, const char *name, const FileIdentity &expected,
                        const std::function<bool()> *wanted = nullptr);

// The exclusive rename of file systems that have hard links but no exclusive rename: the link is
// exclusive, and the source name goes only while it still is the file that was linked. A file
// saved under the source name after the link is seen by the removal, and stays.
int linkThenRemove(RenameCalls &calls, int fromFd, const char *from, int toFd, const char *to)
{
    if (retrying([&] { return calls.link(fromFd, from, toFd, to); }) != 0)
        return errno;
    struct stat linked;
    int error = fstatat(toFd, to, &linked, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (error == 0)
        error = removeIfUnchangedAt(calls, fromFd, from, PosixFileSystem::identityOf(linked));
    if (error == 0 || error == ENOENT)
        return 0;
    // Some file systems (sshfs, for one) number each name of a file apart, so that no link can be
    // told from another file: the link goes again, and the name is held as on file systems without
    // links. The source is its old self, by its length and time, or this is a file saved over it.
    struct stat source;
    if (error == ESTALE && fstatat(fromFd, from, &source, AT_SYMLINK_NOFOLLOW) == 0 &&
        !PosixFileSystem::identityOf(source).sameFile(PosixFileSystem::identityOf(linked)) &&
        source.st_size == linked.st_size &&
        PosixFileSystem::identityOf(source).modifiedNs == PosixFileSystem::identityOf(linked).modifiedNs) {
        const int removed = removeIfUnchangedAt(calls, toFd, to, PosixFileSystem::identityOf(linked));
        return removed == 0 ? EOPNOTSUPP : removed;
    }
    // The new link goes. A file saved over the source name since has changed the change time of
    // the linked one, so only its content is compared.
    struct stat now;
    if (error == ESTALE && fstatat(toFd, to, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameContent(PosixFileSystem::identityOf(now), PosixFileSystem::identityOf(linked)))
        removeIfUnchangedAt(calls, toFd, to, PosixFileSystem::identityOf(now));
    return error;
}

// The access and modification times of a status, in the order futimens takes them.
std::array<timespec, 2> timesOf(const struct stat &st)
{
#if defined(__APPLE__)
    return {st.st_atimespec, st.st_mtimespec};
#else
    return {st.st_atim, st.st_mtim};
#endif
}

// Removes the empty file that held a name, known by its stamp, for a rename that failed.
void removePlaceholderAt(int toFd, const char *to)
{
    struct stat st;
    if (freshStatusAt(toFd, to, st) == 0 && FileSystem::isPlaceholder(statusOf(st)))
        unlinkat(toFd, to, 0);
}

// The exclusive rename of file systems with neither (FAT, exFAT, many network and FUSE file
// systems): an empty file made exclusively holds the name, and the plain rename replaces only that.
// A file that replaces the placeholder between the check below and the rename, or a program that
// writes into the placeholder in that moment, would be replaced in turn; no call these file systems
// offer closes that window.
int renameOverPlaceholder(RenameCalls &calls, int fromFd, const char *from, int toFd, const char *to)
{
    const int placeholder = retrying(
        [&] { return openat(toFd, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
    if (placeholder < 0)
        return errno;
    // Stamped, so that one a crash leaves behind is known for what it is. Both times: FAT through
    // FUSE ignores a change of the modification time alone.
    const timespec placeholderTime{FileSystem::placeholderModifiedNs / 1'000'000'000,
                                   FileSystem::placeholderModifiedNs % 1'000'000'000};
    const std::array<timespec, 2> stamp{placeholderTime, placeholderTime};
    futimens(placeholder, stamp.data());
    struct stat made;
    const int statError = fstat(placeholder, &made) == 0 ? 0 : errno;
    // Looked at while it is still open: FAT through FUSE may number a file anew once it is closed.
    struct stat now;
    const bool ours = statError == 0 && fstatat(toFd, to, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                      sameContent(PosixFileSystem::identityOf(now), PosixFileSystem::identityOf(made));
    close(placeholder);
    if (statError != 0) {
        unlinkat(toFd, to, 0);
        return statError;
    }
    if (!ours)
        return EEXIST; // someone else's file holds the name now
    // Some of these file systems (FAT through FUSE) stamp a renamed file with the time of the
    // rename: the file is held open across it, so that its own times can be given back.
    const int moving = retrying(
        [&] { return openat(fromFd, from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    struct stat before;
    const bool timed = moving >= 0 && fstat(moving, &before) == 0;
    if (retrying([&] { return calls.rename(fromFd, from, toFd, to); }) != 0) {
        const int error = errno;
        if (moving >= 0)
            close(moving);
        removePlaceholderAt(toFd, to);
        return error;
    }
    // Given back whether or not the file seems stamped: through FUSE, a status taken right after
    // the rename may still show the time from before it, for as long as the kernel keeps it.
    if (timed) {
        const std::array<timespec, 2> times = timesOf(before);
        futimens(moving, times.data());
    }
    if (moving >= 0)
        close(moving);
    return 0;
}

} // namespace

FileIdentity PosixFileSystem::identityOf(const struct stat &st)
{
#if defined(__APPLE__)
    const timespec &modified = st.st_mtimespec;
    const timespec &changed = st.st_ctimespec;
#else
    const timespec &modified = st.st_mtim;
    const timespec &changed = st.st_ctim;
#endif
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), static_cast<qint64>(st.st_size),
            nanoseconds(modified), nanoseconds(changed)};
}

// The devices found to take no hard link, or none that can be told from another file: moves onto
// them hold the name with an empty file from then on, without a link made and taken back each time.
struct PosixFileSystem::NoLinkDevices
{
    QMutex mutex;
    QSet<quint64> devices;
};

namespace {

// Renames only when nothing is at `to`, so that a file that appears there after a check is never
// replaced.
int renameExclusive(RenameCalls &calls, int fromFd, const char *from, int toFd, const char *to,
                    PosixFileSystem::NoLinkDevices *noLinks = nullptr)
{
    if (retrying([&] { return calls.renameNoReplace(fromFd, from, toFd, to); }) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOTSUP)
        return errno;
    struct stat folder;
    const bool known = noLinks && fstat(toFd, &folder) == 0;
    if (known) {
        const QMutexLocker lock(&noLinks->mutex);
        if (noLinks->devices.contains(folder.st_dev))
            return renameOverPlaceholder(calls, fromFd, from, toFd, to);
    }
    const int error = linkThenRemove(calls, fromFd, from, toFd, to);
    if (error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == EMLINK) {
        if (known && error != EMLINK) {
            const QMutexLocker lock(&noLinks->mutex);
            noLinks->devices.insert(folder.st_dev);
        }
        return renameOverPlaceholder(calls, fromFd, from, toFd, to);
    }
    return error;
}

int removeIfUnchangedAt(RenameCalls &calls, int dirFd, const char *name, const FileIdentity &expected,
                        const std::function<bool()> *wanted)
{
    struct stat st;
    if (const int error = freshStatusAt(dirFd, name, st); error != 0)
        return error;
    const FileIdentity found = PosixFileSystem::identityOf(st);
    if (!sameContent(found, expected) || found.changedNs != expected.changedNs)
        return ESTALE;
    // Taken aside before it is removed: the rename takes whatever holds the name at that instant,
    // so a file saved under the name since the check is seen, and put back, rather than removed.
    // (The rename itself changes the change time, which is why that is compared before it.)
    // Only the file and its length are compared after the rename: some file systems (FAT through
    // FUSE) stamp a renamed file with the time of the rename.
    const QByteArray aside = freeHiddenName(dirFd, ".m");
    if (retrying([&] { return calls.rename(dirFd, name, dirFd, aside.constData()); }) != 0)
        return errno;
    const bool same = fstatat(dirFd, aside.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      PosixFileSystem::identityOf(st).sameFile(expected) && st.st_size == expected.size;
    // A writer that opened the file by its name before it was taken aside waits for the file now;
    // one that comes later finds the name free. Either way nothing it writes goes into a removed file.
    const bool keep = same && wanted && *wanted && (*wanted)();
    if (same && !keep)
        return unlinkat(dirFd, aside.constData(), 0) == 0 ? 0 : errno;
    // Should yet another file hold the name by now, this one stays under the hidden name: nothing
    // is lost either way.
    renameExclusive(calls, dirFd, aside.constData(), dirFd, name);
    return keep ? EBUSY : ESTALE;
}

// True when `candidate` is the folder `folder` or one above it.
bool isAtOrAbove(int candidate, int folder)
{
    struct stat target;
    if (fstat(candidate, &target) != 0)
        return true;
    int current = retrying([&] { return openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    while (current >= 0) {
        struct stat here;
        struct stat up;
        const int parent =
            fstat(current, &here) == 0
                ? retrying([&] { return openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC); })
                : -1;
        close(current);
        if (here.st_dev == target.st_dev && here.st_ino == target.st_ino) {
            if (parent >= 0)
                close(parent);
            return true;
        }
        if (parent < 0 || fstat(parent, &up) != 0 || (up.st_dev == here.st_dev && up.st_ino == here.st_ino)) {
            if (parent >= 0)
                close(parent);
            return false; // the root
        }
        current = parent;
    }
    return false;
}

// The link at `name` in `parent`, read without following it, with its owner.
int readOwnedLink(int parent, const char *name, QByteArray &target, uid_t &owner)
{
    struct stat st;
    char text[PATH_MAX];
#if defined(__linux__)
    // Owner and target are read from one opened link, so that a link swapped in between the two
    // reads cannot pass the check of the other.
    const int link = retrying([&] { return openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
    if (link < 0)
        return errno;
    const ssize_t length =
        fstat(link, &st) == 0 && S_ISLNK(st.st_mode) ? readlinkat(link, "", text, sizeof text) : -1;
    const int error = length < 0 && S_ISLNK(st.st_mode) ? errno : ENOTDIR;
    close(link);
#else
    const ssize_t length = fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)
                               ? readlinkat(parent, name, text, sizeof text)
                               : -1;
    const int error = length < 0 && S_ISLNK(st.st_mode) ? errno : ENOTDIR;
#endif
    if (length < 0)
        return error;
    if (length == sizeof text)
        return ENAMETOOLONG;
    target = QByteArray(text, length);
    owner = st.st_uid;
    return 0;
}

// Links a nameless file into a folder.
int linkOpenFile(int fd, int toFd, const char *to)
{
#if defined(__linux__)
    if (linkat(fd, "", toFd, to, AT_EMPTY_PATH) == 0)
        return 0;
    if (errno != ENOENT && errno != EPERM)
        return errno;
    // Without the capability the call above needs, the file's entry in /proc links it too.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, path, toFd, to, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
#else
    (void)fd;
    (void)toFd;
    (void)to;
    return EOPNOTSUPP;
#endif
}

// The path of an open folder with no link on the way.
int physicalPath(int fd, QByteArray &path)
{
#if defined(__linux__)
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    char buffer[PATH_MAX];
    const ssize_t length = readlink(proc, buffer, sizeof buffer);
    if (length < 0)
        return errno;
    if (length == sizeof buffer)
        return ENAMETOOLONG;
    path = QByteArray(buffer, length);
#elif defined(__APPLE__)
    char buffer[PATH_MAX];
    if (fcntl(fd, F_GETPATH, buffer) != 0)
        return errno;
    path = QByteArray(buffer);
#else
    (void)fd;
    (void)path;
    return EOPNOTSUPP;
#endif
    return path.startsWith('/') ? 0 : ENOENT;
}

// The way from the folder `from` to the folder `to`, both physical paths, as "../" steps and names,
// ending in "/" unless empty.
QByteArray relativePath(const QByteArray &from, const QByteArray &to)
{
    const QList<QByteArray> fromParts = from.split('/');
    const QList<QByteArray> toParts = to.split('/');
    QList<QByteArray> here;
    QList<QByteArray> there;
    for (const QByteArray &part : fromParts) {
        if (!part.isEmpty())
            here.append(part);
    }
    for (const QByteArray &part : toParts) {
        if (!part.isEmpty())
            there.append(part);
    }
    qsizetype common = 0;
    while (common < here.size() && common < there.size() && here[common] == there[common])
        ++common;
    QByteArray path;
    for (qsizetype i = common; i < here.size(); ++i)
        path += "../";
    for (qsizetype i = common; i < there.size(); ++i)
        path += there[i] + '/';
    return path;
}

} // namespace

PosixFileSystem::PosixFileSystem(std::shared_ptr<RenameCalls> calls)
    : m_calls(calls ? std::move(calls) : std::make_shared<RenameCalls>())
    , m_noLinkDevices(std::make_unique<NoLinkDevices>())
{}

PosixFileSystem::~PosixFileSystem() = default;

int PosixFileSystem::openFolder(const QString &path, OpenFolder &folder)
{
    const int fd = retrying(
        [&] { return open(FileNameCodec::encode(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return errno;
    folder.fd = fd;
    folder.path = path;
    return 0;
}

int PosixFileSystem::openSubfolder(const OpenFolder &parent, const QByteArray &name, OpenFolder &subfolder,
                                   LinkRefusal &refusal)
{
    refusal = LinkRefusal::none;
    const QString path = PosixPath::join(parent.path, FileNameCodec::decode(name));
    int fd = retrying(
        [&] { return openat(parent.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0) {
        if (errno != ENOTDIR && errno != ELOOP)
            return errno;
        QByteArray target;
        uid_t owner = 0;
        if (const int error = readOwnedLink(parent.fd, name.constData(), target, owner))
            return error;
        // A link the user made is theirs to follow, wherever it leads; one made by someone else could
        // lead the user's files into that person's folder.
        if (owner != geteuid() && owner != 0) {
            refusal = LinkRefusal::foreignOwner;
            return EPERM;
        }
        fd = retrying(
            [&] { return openat(parent.fd, target.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        if (fd < 0)
            return errno;
        // Into the folder itself or above it, every run would move the files again, or out of the
        // folder the user chose.
        if (isAtOrAbove(fd, parent.fd)) {
            close(fd);
            refusal = LinkRefusal::leadsBack;
            return EPERM;
        }
    }
    subfolder.fd = fd;
    subfolder.path = path;
    return 0;
}

int PosixFileSystem::enterSubfolder(const OpenFolder &parent, const QByteArray &name, OpenFolder &subfolder,
                                    bool &mountRoot)
{
    const int fd = retrying(
        [&] { return openat(parent.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0)
        return errno;
    struct statx inside = {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_INO, &inside) != 0) {
        const int error = errno;
        close(fd);
        return error;
    }
    // The kernel says so of any mount, a bind mount of the same file system included; an older one
    // leaves it to the device, which tells another file system at least.
    if (inside.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
        mountRoot = (inside.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    } else {
        struct stat above = {};
        mountRoot = fstat(parent.fd, &above) == 0 &&
                    makedev(inside.stx_dev_major, inside.stx_dev_minor) != above.st_dev;
    }
    subfolder.fd = fd;
    subfolder.path = PosixPath::join(parent.path, FileNameCodec::decode(name));
    return 0;
}

void PosixFileSystem::closeFolder(OpenFolder &folder)
{
    if (folder.fd >= 0)
        close(folder.fd);
    folder.fd = -1;
}

int PosixFileSystem::list(const OpenFolder &folder, std::vector<Entry> &entries)
{
    const int fd = retrying([&] { return openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return errno;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        const int error = errno;
        close(fd);
        return error;
    }
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        entries.push_back({QByteArray(name), entry->d_type});
    }
    closedir(dir);
    return error;
}

FileSystem::Status PosixFileSystem::status(const OpenFolder &folder, const QByteArray &name)
{
    struct stat st;
    if (fstatat(folder.fd, name.constData(), &st, 0) != 0)
        return {errno, Kind::other, 0, {}};
    return statusOf(st);
}

FileSystem::Status PosixFileSystem::linkStatus(const OpenFolder &folder, const QByteArray &name)
{
    struct stat st;
    if (fstatat(folder.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {errno, Kind::other, 0, {}};
    return statusOf(st);
}

bool PosixFileSystem::entryExists(const OpenFolder &folder, const QByteArray &name)
{
    struct stat st;
    return fstatat(folder.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

// A folder made in another user's folder (by root, through sudo) is that user's, with the chosen
// folder's permissions, so that the user's own next run can put files into it: given to the owner
// and group where the program may, else to the group alone. It is made private first, so that
// nobody else enters it before it is given away.
void giveToOwnerOf(int parent, const char *name, const struct stat &chosen)
{
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat made;
    // Where the owner cannot be given, the group alone; where neither, the folder stays the runner's.
    [[maybe_unused]] const bool given = fchown(fd, chosen.st_uid, chosen.st_gid) == 0 ||
                                        fchown(fd, static_cast<uid_t>(-1), chosen.st_gid) == 0;
    // The set-group-ID bit a folder inherits from its parent stays, as its group does.
    if (fstat(fd, &made) == 0)
        fchmod(fd, (chosen.st_mode & 0777) | (made.st_mode & S_ISGID));
    close(fd);
}

} // namespace

int PosixFileSystem::makeDirectories(const OpenFolder &folder, const QByteArray &name)
{
    struct stat chosen;
    const bool othersFolder = fstat(folder.fd, &chosen) == 0 && chosen.st_uid != geteuid();
    qsizetype from = 0;
    while (from < name.size()) {
        qsizetype slash = name.indexOf('/', from);
        if (slash < 0)
            slash = name.size();
        const QByteArray prefix = name.left(slash);
        from = slash + 1;
        if (prefix.isEmpty() || prefix.endsWith('/'))
            continue;
        if (mkdirat(folder.fd, prefix.constData(), othersFolder ? 0700 : 0777) == 0) {
            if (othersFolder)
                giveToOwnerOf(folder.fd, prefix.constData(), chosen);
            continue;
        }
        const int error = errno;
        if (error != EEXIST)
            return error;
        struct stat st;
        if (fstatat(folder.fd, prefix.constData(), &st, 0) != 0 || !S_ISDIR(st.st_mode))
            return EEXIST;
    }
    return 0;
}

int PosixFileSystem::renameNoReplace(const OpenFolder &fromFolder, const QByteArray &from,
                                     const OpenFolder &toFolder, const QByteArray &to)
{
    return renameExclusive(*m_calls, fromFolder.fd, from.constData(), toFolder.fd, to.constData(),
                           m_noLinkDevices.get());
}

int PosixFileSystem::openSource(const OpenFolder &folder, const QByteArray &name, SourceFile &source)
{
    // Without O_NONBLOCK, opening a named pipe waits for a writer that may never come.
    const int fd = retrying([&] {
        return openat(folder.fd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd < 0)
        return errno;
    struct stat st;
    if (const int error = freshStatus(fd, st); error != 0) {
        close(fd);
        return error;
    }
    source.fd = fd;
    source.name = name;
    source.status = statusOf(st);
    return 0;
}

void PosixFileSystem::closeSource(SourceFile &source)
{
    if (source.fd >= 0)
        close(source.fd);
    source.fd = -1;
}

int PosixFileSystem::checkRemovable(const OpenFolder &folder, const SourceFile &source)
{
    if (faccessat(folder.fd, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return errno;
#if defined(__linux__)
    int flags = 0;
    if (ioctl(source.fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0)
        return EPERM;
#else
    (void)source;
#endif
    return 0;
}

int PosixFileSystem::writeCopy(const SourceFile &source, const OpenFolder &to, Copy &copy)
{
    struct stat st;
    if (fstat(source.fd, &st) != 0)
        return errno;
    copy = {};
    copy.source = source.name;
#if defined(O_TMPFILE)
    copy.fd = retrying([&] { return openat(to.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); });
    if (copy.fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno;
#endif
    if (copy.fd < 0) {
        // Where files cannot be made without a name: a hidden one that no later run will ever want.
        copy.hiddenName = freeHiddenName(to.fd, ".p");
        copy.fd = retrying([&] {
            return openat(to.fd, copy.hiddenName.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        });
        if (copy.fd < 0) {
            copy.hiddenName.clear();
            return errno;
        }
    }
    int error = PosixCopy::content(source.fd, copy.fd, st);
    if (error == 0)
        error = PosixCopy::metadata(source.fd, copy.fd, st);
    if (error == 0 && retrying([&] { return m_calls->sync(copy.fd); }) != 0)
        error = errno;
    if (error != 0)
        closeCopy(copy, to);
    return error;
}

int PosixFileSystem::nameCopy(Copy &copy, const OpenFolder &to, const QByteArray &name)
{
    const int error = copy.hiddenName.isEmpty()
                          ? linkOpenFile(copy.fd, to.fd, name.constData())
                          : renameExclusive(*m_calls, to.fd, copy.hiddenName.constData(), to.fd,
                                            name.constData(), m_noLinkDevices.get());
    if (error != 0)
        return error;
    copy.hiddenName.clear();
    copy.name = name;
    struct stat st;
    if (fstat(copy.fd, &st) == 0)
        copy.identity = PosixFileSystem::identityOf(st);
    return 0;
}

void PosixFileSystem::closeCopy(Copy &copy, const OpenFolder &to)
{
    if (copy.fd >= 0)
        close(copy.fd);
    copy.fd = -1;
    if (!copy.hiddenName.isEmpty())
        unlinkat(to.fd, copy.hiddenName.constData(), 0);
    copy.hiddenName.clear();
}

int PosixFileSystem::readLink(const OpenFolder &folder, const QByteArray &name, QByteArray &text)
{
    char buffer[PATH_MAX];
    const ssize_t length = readlinkat(folder.fd, name.constData(), buffer, sizeof buffer);
    if (length < 0)
        return errno;
    if (length == sizeof buffer)
        return ENAMETOOLONG;
    text = QByteArray(buffer, length);
    return 0;
}

int PosixFileSystem::linkTextFor(const OpenFolder &textFolder, const QByteArray &text,
                                 const OpenFolder &linkFolder, bool relative, QByteArray &newText)
{
    struct stat target;
    if (fstatat(textFolder.fd, text.constData(), &target, 0) != 0)
        return errno;
    const qsizetype slash = text.lastIndexOf('/');
    const QByteArray name = text.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return EINVAL;
    const QByteArray folderPart = slash < 0    ? QByteArray(".")
                                  : slash == 0 ? QByteArray("/")
                                               : text.left(slash);
    const int folder = retrying(
        [&] { return openat(textFolder.fd, folderPart.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (folder < 0)
        return errno;
    QByteArray targetFolder;
    int error = physicalPath(folder, targetFolder);
    close(folder);
    QByteArray linkPlace;
    if (error == 0)
        error = physicalPath(linkFolder.fd, linkPlace);
    if (error != 0)
        return error;
    newText = relative ? relativePath(linkPlace, targetFolder)
                       : (targetFolder.endsWith('/') ? targetFolder : targetFolder + '/');
    newText += name;
    // Mounts over a folder on the way, or a folder renamed meanwhile: the text is only good when it
    // is seen to lead there.
    struct stat led;
    if (fstatat(linkFolder.fd, newText.constData(), &led, 0) != 0 || led.st_dev != target.st_dev ||
        led.st_ino != target.st_ino)
        return EXDEV;
    return 0;
}

int PosixFileSystem::copyLink(const OpenFolder &fromFolder, const QByteArray &from,
                              const OpenFolder &toFolder, const QByteArray &to, const QByteArray &text)
{
    struct stat st;
    if (fstatat(fromFolder.fd, from.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISLNK(st.st_mode))
        return ENOENT;
    if (symlinkat(text.constData(), toFolder.fd, to.constData()) != 0)
        return errno;
    // The link's own owner and times, as far as the destination keeps them.
    [[maybe_unused]] const int owned =
        fchownat(toFolder.fd, to.constData(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    const std::array<timespec, 2> times = timesOf(st);
    utimensat(toFolder.fd, to.constData(), times.data(), AT_SYMLINK_NOFOLLOW);
    return 0;
}

int PosixFileSystem::syncFolder(const OpenFolder &folder)
{
    if (retrying([&] { return m_calls->sync(folder.fd); }) == 0)
        return 0;
    // A file system that cannot flush a folder on its own (some network and FUSE ones) has nothing
    // better to offer.
    return errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
}

int PosixFileSystem::removeIfUnchanged(const OpenFolder &folder, const QByteArray &name,
                                       const FileIdentity &expected, const std::function<bool()> &wanted)
{
    return removeIfUnchangedAt(*m_calls, folder.fd, name.constData(), expected, &wanted);
}

int PosixFileSystem::removeOwnFile(const OpenFolder &folder, const QByteArray &name,
                                   const FileIdentity &expected)
{
    return removeOwnFileAt(folder.fd, name.constData(), expected);
}

int PosixFileSystem::restoreModifiedTime(const OpenFolder &folder, const QByteArray &name,
                                         const FileIdentity &expected, qint64 modifiedNs)
{
    struct stat st;
    if (const int error = freshStatusAt(folder.fd, name.constData(), st); error != 0)
        return error;
    if (!S_ISREG(st.st_mode) || !identityOf(st).sameFile(expected) || st.st_size != expected.size)
        return ESTALE;
    // Set whatever the status shows: through FUSE, the status of a file renamed a moment ago may
    // still show the time from before the rename, while the file has the rename's stamp. The access
    // time is given as it is, since FAT through FUSE ignores a change of the modification time
    // alone. Rounded down, so that a time before 1970 keeps a nanosecond part in range.
    const qint64 seconds = modifiedNs / 1'000'000'000 - (modifiedNs % 1'000'000'000 < 0 ? 1 : 0);
    const std::array<timespec, 2> times{timesOf(st)[0],
                                        timespec{seconds, modifiedNs - seconds * 1'000'000'000}};
    return utimensat(folder.fd, name.constData(), times.data(), AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int PosixFileSystem::removeFile(const OpenFolder &folder, const QByteArray &name)
{
    return unlinkat(folder.fd, name.constData(), 0) == 0 ? 0 : errno;
}

int PosixFileSystem::removeEmptyFolder(const OpenFolder &folder, const QByteArray &name)
{
    return unlinkat(folder.fd, name.constData(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

namespace {

FileSystem::FolderAttributes attributesOf(const struct stat &st)
{
    return {static_cast<quint32>(st.st_mode & 07777), st.st_uid, st.st_gid, nanoseconds(st.st_atim),
            nanoseconds(st.st_mtim)};
}

} // namespace

int PosixFileSystem::folderAttributes(const OpenFolder &folder, const QByteArray &name,
                                      FolderAttributes &attributes)
{
    struct stat st;
    if (fstatat(folder.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    attributes = attributesOf(st);
    return 0;
}

int PosixFileSystem::emptyFolderAttributes(const OpenFolder &folder, const QByteArray &name,
                                           FolderAttributes &attributes)
{
    // Looked into without being stamped as read, where the user may ask that: a folder that stays
    // keeps its times.
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = retrying([&] { return openat(folder.fd, name.constData(), flags | O_NOATIME); });
    if (fd < 0 && errno == EPERM)
        fd = retrying([&] { return openat(folder.fd, name.constData(), flags); });
    if (fd < 0)
        return errno == ELOOP ? ENOTDIR : errno;
    // Its times before the listing below, which may stamp it as read.
    struct stat st;
    struct stat above;
    int error = fstat(fd, &st) == 0 && fstat(folder.fd, &above) == 0 ? 0 : errno;
    bool mountRoot = error == 0 && st.st_dev != above.st_dev;
#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
    // The kernel tells a bind mount of the same file system too.
    struct statx inside = {};
    if (error == 0 && statx(fd, "", AT_EMPTY_PATH, STATX_INO, &inside) == 0 &&
        (inside.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        mountRoot = (inside.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    if (error == 0 && mountRoot)
        error = EBUSY;
    if (error != 0) {
        close(fd);
        return error;
    }
    DIR *listing = fdopendir(fd);
    if (!listing) {
        error = errno;
        close(fd);
        return error;
    }
    errno = 0;
    while (const dirent *entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            error = ENOTEMPTY;
            break;
        }
    }
    if (error == 0)
        error = errno;
    closedir(listing);
    if (error != 0)
        return error;
    attributes = attributesOf(st);
    return 0;
}

int PosixFileSystem::makeFolder(const OpenFolder &folder, const QByteArray &name,
                                const FolderAttributes &attributes)
{
    // Private until it has its own mode: the umask would narrow it, and a folder made for another
    // owner must not be theirs to enter with this user's rights meanwhile.
    if (mkdirat(folder.fd, name.constData(), 0700) != 0)
        return errno;
    const int fd = retrying(
        [&] { return openat(folder.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0)
        return errno;
    struct stat st;
    if (fstat(fd, &st) == 0 && (st.st_uid != attributes.owner || st.st_gid != attributes.group)) {
        // Someone else's folder goes back to them only where the user may give it; the group alone,
        // or nothing, where not.
        if (fchown(fd, attributes.owner, attributes.group) != 0 &&
            fchown(fd, static_cast<uid_t>(-1), attributes.group) != 0) {
            // Neither may be given: the folder stays this user's, as every folder it makes.
        }
    }
    const int error = fchmod(fd, static_cast<mode_t>(attributes.mode)) == 0 ? 0 : errno;
    close(fd);
    return error;
}

int PosixFileSystem::setFolderTimes(const OpenFolder &folder, const QByteArray &name,
                                    const FolderAttributes &attributes)
{
    const auto timeOf = [](qint64 ns) {
        return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    };
    const timespec times[2] = {timeOf(attributes.accessedNs), timeOf(attributes.modifiedNs)};
    return utimensat(folder.fd, name.constData(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

bool PosixFileSystem::keepsFileNumbers(const OpenFolder &folder)
{
    struct statfs fileSystem;
    if (fstatfs(folder.fd, &fileSystem) != 0)
        return false;
    switch (static_cast<unsigned long>(fileSystem.f_type)) {
    case 0x65735546: // FUSE
    case 0x4d44:     // FAT
    case 0x2011BAB0: // exFAT
    case 0x517B:     // SMB
    case 0xFE534D42: // SMB2
    case 0xFF534D42: // CIFS
    case 0x01021997: // 9P
        return false;
    default:
        return true;
    }
}
