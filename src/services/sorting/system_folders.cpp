#include "services/sorting/system_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <sys/stat.h>

namespace {

// Folders that the system fills itself, with everything below them.
constexpr std::array wholeTrees{
    "/bin",    "/boot",    "/dev",         "/efi",          "/etc",     "/lib",     "/lib32",
    "/lib64",  "/libx32",  "/lost+found",  "/proc",         "/run",     "/sbin",    "/snap",
    "/sys",    "/usr",     "/var/backups", "/var/cache",    "/var/lib", "/var/log", "/var/spool",
    "/System", "/Library", "/private/etc", "/Applications",
};
// Where the user's own folders lie below a whole tree.
constexpr std::array usersPlaces{"/run/media/", "/run/user/"};
// Folders that hold everybody's folders, and no loose file of any one user's.
constexpr std::array themselves{
    "/",    "/home",    "/media", "/opt",     "/root",        "/srv",         "/tmp",
    "/var", "/var/tmp", "/Users", "/Volumes", "/private/tmp", "/private/var",
};

bool isAtOrBelow(const QString &path, const QString &top)
{
    return path == top || path.startsWith(top + QLatin1Char('/'));
}

bool sameFolder(const struct stat &a, const char *path)
{
    struct stat b;
    return stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isSystemFolder(const QString &path, const struct stat *found)
{
    for (const char *top : themselves) {
        if (path == QLatin1String(top) || (found && sameFolder(*found, top)))
            return true;
    }
    for (const char *place : usersPlaces) {
        const QLatin1String prefix(place);
        // The place's own folders are the system's (/run/user/UID); what lies below them is a user's.
        if (path.startsWith(prefix) && path.indexOf(QLatin1Char('/'), prefix.size()) > 0)
            return false;
    }
    for (const char *top : wholeTrees) {
        if (isAtOrBelow(path, QLatin1String(top)))
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> SystemFolders::refusal(const QString &folder)
{
    // By its real path, so that a link to /etc, or /etc/../etc, is /etc too; and by its identity,
    // so that the root mounted a second time elsewhere is still the root.
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    const QString real = QFileInfo(absolute).canonicalFilePath();
    struct stat st;
    const bool found = stat(QFile::encodeName(absolute).constData(), &st) == 0;
    if (!isSystemFolder(absolute, found ? &st : nullptr) &&
        (real.isEmpty() || !isSystemFolder(real, nullptr)))
        return std::nullopt;
    return tr("%1 is a folder of the system: Tidora does not sort it").arg(absolute);
}
