/*
 * Finds the real folder behind a path whose name may not be valid UTF-8. The URL's own bytes are
 * tried first; failing that, the path is walked from the root and each name that does not exist as
 * written is looked up among its parent's entries.
 */
#include "services/files/dialog_folder_path.h"

#include "services/files/file_name_codec.h"

#include <QFile>
#include <QStringList>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// stat() follows symbolic links, so a link to a folder counts as one.
bool isFolder(const QString &path)
{
    struct stat st;
    return stat(FileNameCodec::encode(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::optional<QString> DialogFolderPath::resolve(const QUrl &chosen)
{
    if (!chosen.isLocalFile())
        return std::nullopt;
    // The encoded URL can still hold a byte such as %E9, which toLocalFile() would turn into the
    // replacement character.
    if (const std::optional<QString> exact =
            FileNameCodec::fromFileUrl(QString::fromLatin1(chosen.toEncoded()));
        exact && isFolder(*exact))
        return exact;
    return resolve(chosen.toLocalFile());
}

std::optional<QString> DialogFolderPath::resolve(const QString &lossyPath)
{
    if (!lossyPath.startsWith(u'/'))
        return std::nullopt;
    if (isFolder(lossyPath))
        return lossyPath;
    QString path;
    // Each step builds on the corrected parent, so several damaged names in one path can be
    // resolved.
    for (const QString &name : lossyPath.split(u'/', Qt::SkipEmptyParts)) {
        const QString parent = path.isEmpty() ? QStringLiteral("/") : path;
        QString next = path + u'/' + name;
        if (!isFolder(next)) {
            const std::optional<QString> entry = entryReadAs(parent, name);
            if (!entry)
                return std::nullopt;
            next = path + u'/' + *entry;
        }
        path = next;
    }
    return path.isEmpty() ? QStringLiteral("/") : path;
}

std::optional<QString> DialogFolderPath::entryReadAs(const QString &parent, const QString &lossyName)
{
    // Without a replacement character nothing was lost in reading the name, so a search could not
    // help.
    if (!lossyName.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    DIR *folder = opendir(FileNameCodec::encode(parent).constData());
    if (!folder)
        return std::nullopt;
    std::optional<QString> match;
    bool twice = false;
    while (const dirent *entry = readdir(folder)) {
        const QByteArray bytes(entry->d_name);
        // Entries are compared as Qt reads them, the lossy way, but kept as the codec decodes
        // them.
        if (QFile::decodeName(bytes) != lossyName)
            continue;
        const QString name = FileNameCodec::decode(bytes);
        if (!isFolder(parent + (parent.endsWith(u'/') ? QString() : QStringLiteral("/")) + name))
            continue;
        // Two folders that read the same cannot be told apart by what the dialog said.
        twice = match.has_value();
        match = name;
        if (twice)
            break;
    }
    closedir(folder);
    return twice ? std::nullopt : match;
}
