#include "services/files/typed_folder_path.h"

#include "services/files/file_name_codec.h"
#include "services/sorting/system_folders.h"

#include <QByteArray>
#include <QDir>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As the user knows the folder: "~/Downloads" rather than "/home/someone/Downloads".
QString shown(const QString &path, const QString &home)
{
    if (!home.isEmpty() && home != QLatin1String("/") && (path == home || path.startsWith(home + u'/')))
        return u'~' + path.mid(home.size());
    return path;
}

std::optional<QString> absolutePath(QString text, const QString &home)
{
    if (text.startsWith(QLatin1String("file:"))) {
        const std::optional<QString> path = FileNameCodec::fromFileUrl(text);
        if (!path)
            return std::nullopt;
        text = *path;
    } else if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) {
        text = home + text.mid(1);
    }
    if (!text.startsWith(u'/'))
        return std::nullopt;
    // cleanPath keeps a leading "//"; the system takes it as "/".
    QString clean = QDir::cleanPath(text);
    while (clean.startsWith(QLatin1String("//")))
        clean.remove(0, 1);
    return clean;
}

int statError(const QString &path, struct stat &status)
{
    return ::stat(FileNameCodec::encode(path).constData(), &status) == 0 ? 0 : errno;
}

} // namespace

TypedFolderPath::Outcome TypedFolderPath::resolve(const QString &typed, const QString &home)
{
    // A pasted path often brings a line break or spaces around it; a name that ends in a space
    // still counts as typed.
    Outcome outcome = check(typed, home);
    const QString trimmed = typed.trimmed();
    if (!outcome.folder && trimmed != typed && !trimmed.isEmpty()) {
        Outcome second = check(trimmed, home);
        if (second.folder)
            return second;
    }
    return outcome;
}

TypedFolderPath::Outcome TypedFolderPath::check(const QString &typed, const QString &home)
{
    if (typed.trimmed().isEmpty())
        return {std::nullopt, tr("Type the path of a folder, such as ~/Downloads")};
    const std::optional<QString> path = absolutePath(typed, home);
    if (!path) {
        return {std::nullopt, typed.startsWith(QLatin1String("file:"))
                                  ? tr("%1 is not a folder on this computer").arg(typed)
                                  : tr("Type the whole path of the folder, from / or from ~ (your "
                                       "home folder)")};
    }
    struct stat status;
    if (statError(*path, status) != 0)
        return {std::nullopt, problemOnTheWay(*path, home)};
    if (!S_ISDIR(status.st_mode))
        return {std::nullopt, tr("%1 is a file, not a folder").arg(shown(*path, home))};
    // By the effective ids and privileges, as opening the folder will be judged.
    if (::faccessat(AT_FDCWD, FileNameCodec::encode(*path).constData(), R_OK | X_OK, AT_EACCESS) != 0)
        return {std::nullopt,
                tr("You may not read %1: its owner has not allowed it").arg(shown(*path, home))};
    if (const std::optional<QString> refusal = SystemFolders::refusal(*path))
        return {std::nullopt, *refusal};
    return {*path, QString()};
}

// Why the path cannot be reached: the first part of it that is missing, is a file, or may not be
// looked into.
QString TypedFolderPath::problemOnTheWay(const QString &path, const QString &home)
{
    qsizetype end = 0;
    QString reached = QStringLiteral("/");
    while (end < path.size()) {
        const qsizetype next = path.indexOf(u'/', end + 1);
        const QString part = path.left(next < 0 ? path.size() : next);
        const QString name = part.mid(end + 1);
        struct stat status;
        const int error = statError(part, status);
        if (error == EACCES)
            return tr("You may not open %1: its owner has not allowed it").arg(shown(reached, home));
        if (error != 0)
            return tr("There is no folder named “%1” in %2").arg(name, shown(reached, home));
        if (!S_ISDIR(status.st_mode) && next >= 0)
            return tr("%1 is a file, not a folder").arg(shown(part, home));
        reached = part;
        end = next < 0 ? path.size() : next;
    }
    return tr("%1 cannot be opened").arg(shown(path, home));
}
