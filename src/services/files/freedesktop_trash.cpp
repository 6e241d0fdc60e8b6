/*
 * Puts a file in the Trash by writing its .trashinfo record first and renaming the file second,
 * and undoes the two in reverse order on a restore. For trash(), openedFor() finds the source
 * folder's trash, which placeFor() chooses by device number, and moveIn() makes the transfer. The
 * descriptors opened on the way stay in m_opened, keyed by the source folder, until forget() or
 * the destructor closes them. settle() reads the records back after an interrupted run and opens
 * the trash afresh, without creating it.
 */
#include "services/files/freedesktop_trash.h"

#include "services/files/file_name_codec.h"
#include "services/files/file_system_error.h"
#include "services/files/posix_file_system.h"
#include "services/files/posix_path.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray infoSuffix = ".trashinfo";

// Closes a descriptor on every way out.
class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {}
    ~Fd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // A copy would close the same descriptor a second time, by when the number may belong to
    // another open file.
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

QString text(const QByteArray &path)
{
    return FileNameCodec::decode(path);
}

// The parent of "/home/u" is "/home", and that of "/home" is "/", never an empty string: the loops
// that climb with this stop on "/".
QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray baseOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The first folder of the path, or above it, that exists: a home trash not made yet lies on its
// file system.
int deviceOf(QByteArray path, dev_t &device)
{
    struct stat st;
    while (stat(path.constData(), &st) != 0) {
        // Only a missing folder sends the search one level up; another error, such as a folder
        // that may not be searched, is returned and leaves device unset.
        if (errno != ENOENT || path == "/")
            return errno;
        path = parentOf(path);
    }
    device = st.st_dev;
    return 0;
}

// The name the file takes in the trash: its own, then stem_1.ext, stem_2.ext, ...
QByteArray trashName(const QByteArray &name, int n)
{
    // The first try keeps the bytes of the name as they are, without a trip through the decoder.
    if (n == 0)
        return name;
    const QString decoded = FileNameCodec::decode(name);
    return FileNameCodec::encode(PosixPath::baseNameWithoutExtension(decoded).toString() + u'_' +
                                 QString::number(n) + PosixPath::extension(decoded).toString());
}

// A write may take only part of the content, so the loop goes on from what is done. An interrupted
// call is repeated, while a write of zero bytes counts as failure, as it could otherwise loop for
// ever.
bool writeAll(int fd, const QByteArray &content)
{
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t wrote =
            write(fd, content.constData() + done, static_cast<size_t>(content.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

// The Path= key of a .trashinfo file, decoded; empty when there is none.
QByteArray pathKey(int infoFolder, const QByteArray &infoName)
{
    // O_NOFOLLOW refuses a link in place of the record, and O_NONBLOCK keeps the open from waiting
    // if the entry is a named pipe.
    Fd fd(openat(infoFolder, infoName.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0)
        return {};
    char buffer[8192];
    const ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got <= 0)
        return {};
    for (const QByteArray &line : QByteArray(buffer, got).split('\n')) {
        // The line is trimmed before it is decoded, so a space that belongs to the name, written
        // as %20, survives at its end.
        if (line.startsWith("Path="))
            return QByteArray::fromPercentEncoding(line.mid(5).trimmed());
    }
    return {};
}

// Stricter than sameFile() alone: a file written to in place keeps its identity but changes its
// size or modification time. The content itself is not read.
bool sameContent(const FileIdentity &a, const FileIdentity &b)
{
    return a.sameFile(b) && a.size == b.size && a.modifiedNs == b.modifiedNs;
}

} // namespace

FreedesktopTrash::FreedesktopTrash(QString homeTrash, uid_t uid, std::shared_ptr<RenameCalls> calls)
    : m_homeTrash(std::move(homeTrash))
    , m_uid(uid)
    , m_calls(calls ? std::move(calls) : std::make_shared<RenameCalls>())
{}

FreedesktopTrash::~FreedesktopTrash()
{
    for (const Opened &opened : m_opened) {
        for (const int fd : {opened.place.fd, opened.info, opened.files})
            close(fd);
    }
}

// Looks the folder up by device and inode, so it is found again even if its path has changed. The
// pointer returned points into m_opened and holds only until an entry is added or erased.
const FreedesktopTrash::Opened *FreedesktopTrash::openedFor(const OpenFolder &folder, QString &refusal)
{
    struct stat st;
    if (fstat(folder.fd, &st) != 0) {
        refusal = FileSystemError::check(folder.path, errno);
        return nullptr;
    }
    for (const Opened &opened : m_opened) {
        if (opened.device == st.st_dev && opened.inode == st.st_ino)
            return &opened;
    }
    std::optional<Place> place = placeFor(folder, refusal, true);
    if (!place)
        return nullptr;
    Opened opened{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), *place, -1, -1};
    opened.info = openOwnFolder(place->fd, "info", place->path + "/info", true, refusal);
    // When the info folder failed, files becomes -1 too, so the one check below covers both, and
    // refusal keeps the reason of the first failure.
    opened.files =
        opened.info >= 0 ? openOwnFolder(place->fd, "files", place->path + "/files", true, refusal) : -1;
    if (opened.files < 0) {
        for (const int fd : {opened.place.fd, opened.info})
            if (fd >= 0)
                close(fd);
        return nullptr;
    }
    m_opened.push_back(opened);
    return &m_opened.back();
}

// Closes and drops the trash kept for this folder, so that the next openedFor() opens it anew.
// Pointers returned earlier by openedFor() must not be used after this.
void FreedesktopTrash::forget(const OpenFolder &folder)
{
    struct stat st;
    if (fstat(folder.fd, &st) != 0)
        return;
    for (auto it = m_opened.begin(); it != m_opened.end(); ++it) {
        if (it->device == st.st_dev && it->inode == st.st_ino) {
            for (const int fd : {it->place.fd, it->info, it->files})
                close(fd);
            m_opened.erase(it);
            return;
        }
    }
}

QString FreedesktopTrash::defaultHomeTrash()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

// Returns a descriptor the caller must close, or -1 with refusal set. An existing folder is
// accepted when making, but it goes through the same link and owner checks as a new one.
int FreedesktopTrash::openOwnFolder(int parent, const QByteArray &name, const QByteArray &path, bool make,
                                    QString &refusal)
{
    if (make && mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST) {
        refusal = FileSystemError::createFolder(text(path), errno);
        return -1;
    }
    const int fd = openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        // The error is kept before fstatat can overwrite errno. That second look only serves to
        // tell the user that a link was the cause.
        const int error = errno;
        if (fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            refusal = tr("the Trash folder %1 is a link").arg(text(path));
        else
            refusal = FileSystemError::describe(tr("Cannot open"), text(path), error);
        return -1;
    }
    // The owner is read from the open descriptor, so the answer is about the very folder that is
    // returned, whatever its name points to by then.
    if (fstat(fd, &st) != 0 || st.st_uid != m_uid) {
        close(fd);
        refusal = tr("the Trash folder %1 belongs to another user").arg(text(path));
        return -1;
    }
    return fd;
}

std::optional<FreedesktopTrash::Place> FreedesktopTrash::homePlace(QString &refusal, bool make)
{
    const QByteArray path = FileNameCodec::encode(m_homeTrash);
    // Makes only the folders above the trash; the trash itself is left to openOwnFolder(), which
    // gives it mode 0700 and checks it.
    if (make)
        QDir().mkpath(QFileInfo(m_homeTrash).path());
    Place place;
    place.fd = openOwnFolder(AT_FDCWD, path, path, make, refusal);
    if (place.fd < 0)
        return std::nullopt;
    place.path = path;
    return place;
}

std::optional<FreedesktopTrash::Place> FreedesktopTrash::volumePlace(const QByteArray &topdir, quint64 device,
                                                                     QString &refusal, bool make)
{
    Fd top(open(topdir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.get() < 0) {
        refusal = FileSystemError::describe(tr("Cannot open"), text(topdir), errno);
        return std::nullopt;
    }
    // Without this, a trash at the root would be named "//.Trash" instead of "/.Trash".
    const QByteArray prefix = topdir == "/" ? QByteArray() : topdir;
    const QByteArray uid = QByteArray::number(m_uid);
    Place place;
    place.topdir = topdir;
    // The administrator's shared trash, only where it is a sticky folder of its own and not a link.
    QString shared;
    struct stat st;
    if (fstatat(top.get(), ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0) {
        const QByteArray path = prefix + "/.Trash";
        // A link or a missing sticky bit does not end the search: the reason waits in shared, and
        // is shown only if the user's own trash below fails as well.
        if (S_ISLNK(st.st_mode)) {
            shared = tr("the Trash folder %1 is a link").arg(text(path));
        } else if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) == 0) {
            shared = tr("the Trash folder %1 has no sticky bit").arg(text(path));
        } else if (S_ISDIR(st.st_mode)) {
            Fd trash(openat(top.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            place.path = path + '/' + uid;
            if (trash.get() >= 0)
                place.fd = openOwnFolder(trash.get(), uid, place.path, make, shared);
            // A folder that cannot be made there sends the file to the trash of the user's own.
            if (place.fd < 0 && fstatat(trash.get(), uid.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                // The user's entry exists in the shared trash but was refused, for instance as a
                // link, so the search ends here. Only where no such entry is found does it go on
                // to .Trash-uid.
                refusal = shared;
                return std::nullopt;
            }
        }
    }
    if (place.fd < 0) {
        place.path = prefix + "/.Trash-" + uid;
        place.fd = openOwnFolder(top.get(), ".Trash-" + uid, place.path, make, refusal);
        if (place.fd < 0) {
            if (!shared.isEmpty())
                refusal = shared + QStringLiteral("; ") + refusal;
            return std::nullopt;
        }
    }
    // Another file system may be mounted on the trash folder itself, and a rename into it from the
    // source's file system would fail.
    if (fstat(place.fd, &st) != 0 || st.st_dev != device) {
        close(place.fd);
        refusal = tr("the Trash folder %1 is on another file system").arg(text(place.path));
        return std::nullopt;
    }
    return place;
}

std::optional<FreedesktopTrash::Place> FreedesktopTrash::placeFor(const OpenFolder &folder, QString &refusal,
                                                                  bool make)
{
    // The path is cleaned because the climb below cuts it at its slashes, where a ".." or a
    // doubled slash would mislead it.
    const QByteArray folderPath = FileNameCodec::encode(QDir::cleanPath(folder.path));
    struct stat st;
    if (fstat(folder.fd, &st) != 0) {
        refusal = FileSystemError::check(folder.path, errno);
        return std::nullopt;
    }
    dev_t homeDevice = 0;
    // A home trash on the folder's own device is the only one tried: if it is refused, the trash
    // at the top of the file system does not step in.
    if (deviceOf(FileNameCodec::encode(m_homeTrash), homeDevice) == 0 && homeDevice == st.st_dev) {
        std::optional<Place> place = homePlace(refusal, make);
        if (place)
            place->location = folderPath;
        return place;
    }
    // The top of the folder's file system: the last folder above it on the same device.
    QByteArray topdir = folderPath;
    struct stat above;
    // With a card mounted at /media/card, the folder /media/card/DCIM/1 climbs to /media/card and
    // stops, since /media is on another device.
    while (topdir != "/" && stat(parentOf(topdir).constData(), &above) == 0 && above.st_dev == st.st_dev)
        topdir = parentOf(topdir);
    std::optional<Place> place = volumePlace(topdir, st.st_dev, refusal, make);
    // The location is what follows topdir and its slash: for /media/card/DCIM/1 the 11 characters
    // of /media/card and one more are cut, leaving "DCIM/1". At the root only the leading slash
    // goes, and a folder that is itself topdir has an empty location.
    if (place)
        place->location =
            topdir == folderPath ? QByteArray() : folderPath.mid(topdir == "/" ? 1 : topdir.size() + 1);
    return place;
}

// Location "DCIM" and name "Trip/a b.jpg" give Path=DCIM/Trip/a%20b.jpg: slashes stay unencoded,
// and a line break in a name becomes %0A, so it cannot split the record.
QByteArray FreedesktopTrash::trashInfo(const Place &place, const QByteArray &name, const QDateTime &deleted)
{
    const QByteArray path = place.location.isEmpty() ? name : place.location + '/' + name;
    if (const qint64 second = deleted.toSecsSinceEpoch(); second != m_dateSecond) {
        m_dateSecond = second;
        m_dateText = deleted.toLocalTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1();
    }
    return "[Trash Info]\nPath=" + path.toPercentEncoding("/") + "\nDeletionDate=" + m_dateText + '\n';
}

FreedesktopTrash::Result FreedesktopTrash::trash(const OpenFolder &folder, const QByteArray &name,
                                                 const FileIdentity &expected, const QDateTime &deleted,
                                                 const std::function<bool()> &stillSame)
{
    QString refusal;
    const Opened *opened = openedFor(folder, refusal);
    if (!opened)
        return {EPERM, refusal, {}};
    struct stat st;
    if (fstatat(folder.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {errno, FileSystemError::systemMessage(errno), {}};
    if (st.st_uid != m_uid)
        return {EPERM, tr("it belongs to another user"), {}};
    Result result = moveIn(*opened, folder, name, expected, deleted, stillSame);
    // Trash folders removed since they were opened (a trash emptied whole) are made anew, once.
    if (result.error == ENOENT && fstatat(folder.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // ENOENT with the source file still present points to the trash side. The kept descriptors
        // lead to removed folders, so they must go first, or openedFor() would return them again.
        forget(folder);
        opened = openedFor(folder, refusal);
        if (!opened)
            return {EPERM, refusal, {}};
        result = moveIn(*opened, folder, name, expected, deleted, stillSame);
    }
    return result;
}

FreedesktopTrash::Result FreedesktopTrash::moveIn(const Opened &trash, const OpenFolder &folder,
                                                  const QByteArray &name, const FileIdentity &expected,
                                                  const QDateTime &deleted,
                                                  const std::function<bool()> &stillSame)
{
    // A file of a subfolder is named in the trash by its own name; its Path= keeps the subfolder.
    const QByteArray base = baseOf(name);
    // Each turn tries one name for both the record and the file. It ends with a result, and goes
    // on to the next number only when either of the two is taken.
    for (int n = 0;; ++n) {
        const QByteArray trashed = trashName(base, n);
        const QByteArray infoName = trashed + infoSuffix;
        // The .trashinfo comes first and claims the name: whoever trashes at the same time takes another.
        const Fd written(
            openat(trash.info, infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (written.get() < 0 && errno == EEXIST)
            continue;
        if (written.get() < 0)
            return {errno, FileSystemError::systemMessage(errno), {}};
        // Takes back the record when the file did not follow, so that no record is left pointing
        // at nothing and the name is free again.
        const auto unclaim = [&] {
            unlinkat(trash.info, infoName.constData(), 0);
        };
        if (!writeAll(written.get(), trashInfo(trash.place, name, deleted))) {
            // Saved first, because the unlinkat in unclaim() may change errno.
            const int error = errno;
            unclaim();
            return {error, FileSystemError::systemMessage(error), {}};
        }
        // Asked after the record is written, which leaves little time between the answer and the
        // rename for the file to change.
        if (stillSame && !stillSame()) {
            unclaim();
            return {ESTALE, tr("changed since it was compared"), {}};
        }
        // A file there without its .trashinfo is left as it is, under its name.
        if (m_calls->renameNoReplace(folder.fd, name.constData(), trash.files, trashed.constData()) != 0) {
            const int error = errno;
            unclaim();
            // If files holds an a.jpg without a record, a.jpg.trashinfo could be created but the
            // rename fails; that record is removed and a_1.jpg is tried next.
            if (error == EEXIST)
                continue;
            return {error, FileSystemError::systemMessage(error), {}};
        }
        // The rename moved whatever had the name at that instant.
        struct stat st;
        if (fstatat(trash.files, trashed.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !PosixFileSystem::identityOf(st).sameFile(expected)) {
            // The record goes only if the file got back. Otherwise the file is still in the trash,
            // and its record tells where it came from.
            if (m_calls->renameNoReplace(trash.files, trashed.constData(), folder.fd, name.constData()) == 0)
                unclaim();
            return {ESTALE, tr("changed since it was compared"), {}};
        }
        return {0, {}, text(trash.place.path + "/files/" + trashed)};
    }
}

FreedesktopTrash::Result FreedesktopTrash::restore(const QString &trashedPath, const FileIdentity &expected,
                                                   const OpenFolder &folder, const QByteArray &name)
{
    const QByteArray path = FileNameCodec::encode(trashedPath);
    const QByteArray filesPath = parentOf(path);
    const QByteArray trashed = baseOf(path);
    const Fd files(open(filesPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The record lies beside the files folder: for Trash/files/a.jpg it is
    // Trash/info/a.jpg.trashinfo.
    const Fd info(open((parentOf(filesPath) + "/info").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (files.get() < 0 || fstatat(files.get(), trashed.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {ENOENT, tr("no longer in the Trash"), {}};
    if (!sameContent(PosixFileSystem::identityOf(st), expected))
        return {ESTALE, tr("changed in the Trash"), {}};
    // Keeps the slash, so "Trip/a.jpg" gives "Trip/" and a name without a subfolder gives an empty
    // string. If the name is taken, the next one tried is "Trip/a_1.jpg", in the same subfolder.
    const QByteArray subfolder = name.left(name.lastIndexOf('/') + 1);
    for (int n = 0;; ++n) {
        const QByteArray wanted = subfolder + trashName(baseOf(name), n);
        if (m_calls->renameNoReplace(files.get(), trashed.constData(), folder.fd, wanted.constData()) == 0) {
            // The record is removed only after the file is out, and an info folder that could not
            // be opened does not undo the restore.
            if (info.get() >= 0)
                unlinkat(info.get(), (trashed + infoSuffix).constData(), 0);
            // Here the path is the name the file took, relative to folder, which may carry a
            // number; trash() returns a full path instead.
            return {0, {}, text(wanted)};
        }
        if (errno != EEXIST)
            return {errno, FileSystemError::systemMessage(errno), {}};
    }
}

std::vector<FreedesktopTrash::Trashed> FreedesktopTrash::settle(const OpenFolder &folder, qint64 sinceNs)
{
    // A file's times come from a clock that lags the one the run read by up to a tick of the kernel.
    constexpr qint64 timesLagNs = 1'000'000'000;
    // A run that began at second 10 thus accepts records modified from second 9 on.
    sinceNs -= timesLagNs;
    std::vector<Trashed> trashed;
    QString refusal;
    std::optional<Place> place = placeFor(folder, refusal, false);
    if (!place)
        return trashed;
    // Takes over the descriptor from placeFor(), which the caller has to close.
    const Fd trash(place->fd);
    const Fd info(openat(trash.get(), "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const Fd files(openat(trash.get(), "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // closedir() closes the descriptor it was given, so the listing gets a duplicate and info
    // stays usable for the calls in the loop.
    DIR *listing = info.get() >= 0 && files.get() >= 0 ? fdopendir(dup(info.get())) : nullptr;
    if (!listing)
        return trashed;
    // The closing slash keeps "Trip" from matching "Trip 2/b.jpg". For the location "Trip", a
    // record of "Trip/Day 1/a.jpg" is reported as "Day 1/a.jpg".
    const QByteArray prefix = place->location.isEmpty() ? QByteArray() : place->location + '/';
    while (const dirent *entry = readdir(listing)) {
        const QByteArray infoName(entry->d_name);
        struct stat st;
        // Only what was written since the run began can be the run's; the rest is not looked into.
        if (!infoName.endsWith(infoSuffix) ||
            fstatat(info.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            PosixFileSystem::identityOf(st).modifiedNs < sinceNs)
            continue;
        const QByteArray path = pathKey(info.get(), infoName);
        const QByteArray inTrash = infoName.chopped(infoSuffix.size());
        const bool arrived = fstatat(files.get(), inTrash.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        // One the kill left between its creation and its writing says nothing: of no file at all.
        if (path.isEmpty() && !arrived) {
            unlinkat(info.get(), infoName.constData(), 0);
            continue;
        }
        // Records of files from other folders are neither reported nor removed, even when their
        // file is missing.
        if (!path.startsWith(prefix))
            continue;
        if (!arrived)
            unlinkat(info.get(), infoName.constData(), 0); // points at nothing
        else
            trashed.push_back({path.mid(prefix.size()), text(place->path + "/files/" + inTrash),
                               PosixFileSystem::identityOf(st)});
    }
    closedir(listing);
    return trashed;
}
