#include "services/files/recent_folders.h"

#include "services/files/file_name_codec.h"
#include "services/files/recent_list_merge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace {

const QString bookmarkSpace = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
const QString emptyList = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
></xbel>
)");
const QString mimeSpace = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");
const QString folderType = QStringLiteral("inode/directory");
const QString applicationName = QStringLiteral("Tidora");
const QString applicationExec = QStringLiteral("'tidora %u'");
// A list this long is not the desktop's: nothing is read from it or written into it.
constexpr qint64 longestList = 16 * 1024 * 1024;

// The list's bytes; empty when there is no list; none when it cannot be read or is too long.
std::optional<QByteArray> readList(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly) || file.size() > longestList)
        return std::nullopt;
    QByteArray bytes = file.read(longestList + 1);
    if (bytes.size() > longestList || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// The XBEL elements (bookmark, info, metadata) are in no namespace of the desktop's own.
bool isXbel(const QXmlStreamReader &reader, QLatin1String name)
{
    return reader.name() == name && reader.namespaceUri() != bookmarkSpace &&
           reader.namespaceUri() != mimeSpace;
}

QDateTime latestTime(const QXmlStreamAttributes &attributes)
{
    QDateTime latest;
    for (const char *name : {"added", "modified", "visited"}) {
        const QDateTime time =
            QDateTime::fromString(attributes.value(QLatin1String(name)).toString(), Qt::ISODateWithMs);
        if (time.isValid() && (!latest.isValid() || time > latest))
            latest = time;
    }
    return latest;
}

// Which list is on disk: a list written anew has another file, time or size.
QByteArray version(const QString &path)
{
    struct stat status;
    if (::stat(FileNameCodec::encode(path).constData(), &status) != 0)
        return QByteArray();
    return QByteArray::number(quint64(status.st_ino)) + ':' +
           QByteArray::number(qint64(status.st_mtim.tv_sec)) + ':' +
           QByteArray::number(qint64(status.st_mtim.tv_nsec)) + ':' +
           QByteArray::number(qint64(status.st_size));
}

bool isFolder(const QString &path)
{
    struct stat status;
    return ::stat(FileNameCodec::encode(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

struct Listed
{
    QString folder;
    QDateTime used;
};

// The bookmarks that may be folders: those typed as folders and those without a type, the files
// of the list being typed by their contents.
QList<Listed> listedFolders(const QByteArray &list)
{
    QList<Listed> listed;
    QXmlStreamReader reader(list);
    std::optional<Listed> current;
    QString type;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && isXbel(reader, QLatin1String("bookmark")) && !current) {
            const std::optional<QString> path =
                FileNameCodec::fromFileUrl(reader.attributes().value(QLatin1String("href")).toString());
            current = Listed{path.value_or(QString()), latestTime(reader.attributes())};
            type.clear();
        } else if (reader.isStartElement() && current && reader.name() == QLatin1String("mime-type") &&
                   reader.namespaceUri() == mimeSpace) {
            type = reader.attributes().value(QLatin1String("type")).toString();
        } else if (reader.isEndElement() && isXbel(reader, QLatin1String("bookmark")) && current) {
            if (!current->folder.isEmpty() && (type.isEmpty() || type == folderType))
                listed.append(*current);
            current.reset();
        }
    }
    return listed;
}

} // namespace

RecentFolders::RecentFolders(QString file)
    : m_file(std::move(file))
{}

QString RecentFolders::defaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/recently-used.xbel");
}

QStringList RecentFolders::folders(int limit) const
{
    const std::optional<QByteArray> list = readList(m_file);
    if (!list)
        return {};
    QList<Listed> listed = listedFolders(*list);
    std::stable_sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) {
        return a.used.isValid() && (!b.used.isValid() || a.used > b.used);
    });
    QStringList folders;
    for (const Listed &entry : listed) {
        if (folders.size() >= limit)
            break;
        const QString folder = QDir::cleanPath(entry.folder);
        if (!folders.contains(folder) && isFolder(folder))
            folders.append(folder);
    }
    return folders;
}

bool RecentFolders::add(const QString &folder, const QDateTime &when) const
{
    const QString clean = QDir::cleanPath(folder);
    RecentListMerge::Entry entry{clean, FileNameCodec::toFileUrl(clean),
                                 when.toUTC().toString(Qt::ISODateWithMs), applicationName, applicationExec};
    if (!QDir().mkpath(QFileInfo(m_file).absolutePath()))
        return false;
    // Another program may replace the list meanwhile: the new list is made again from that one, so
    // that the entry it added stays.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QByteArray before = version(m_file);
        std::optional<QByteArray> list = readList(m_file);
        if (!list)
            return false;
        // An empty file has no entries to keep.
        if (list->trimmed().isEmpty())
            list = emptyList.toUtf8();
        const std::optional<QByteArray> merged = RecentListMerge(entry).merge(*list);
        if (!merged)
            return false;
        QSaveFile file(m_file);
        if (!file.open(QIODevice::WriteOnly) || file.write(*merged) != merged->size())
            return false;
        if (version(m_file) == before)
            return file.commit();
        file.cancelWriting();
    }
    return false;
}
