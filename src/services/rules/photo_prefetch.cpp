#include "services/rules/photo_prefetch.h"

#include "services/files/file_name_codec.h"
#include "services/files/posix_path.h"
#include "services/rules/rule_set.h"

#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <dirent.h>

PhotoPrefetch::PhotoPrefetch(const RuleSet &rules, const QString &folder,
                             const std::vector<FileSystem::Entry> &entries)
{
    const QSet<QString> &extensions = rules.photoExtensions();
    if (extensions.isEmpty())
        return;
    QStringList names;
    for (const FileSystem::Entry &entry : entries) {
        const qsizetype dot = entry.name.lastIndexOf('.');
        if (entry.type == DT_DIR || dot <= 0)
            continue;
        if (extensions.contains(FileNameCodec::decode(QByteArrayView(entry.name).sliced(dot + 1)).toLower()))
            names.append(FileNameCodec::decode(entry.name));
    }
    if (names.isEmpty())
        return;
    // A pool of its own: the scan itself runs on the global one, and waits here.
    QThreadPool pool;
    pool.setMaxThreadCount(QThread::idealThreadCount());
    const QList<PhotoDate::Exif> read =
        QtConcurrent::blockingMapped<QList<PhotoDate::Exif>>(&pool, names, [&folder](const QString &name) {
            return PhotoDate::readExif(PosixPath::join(folder, name));
        });
    m_read.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        m_read.insert(names[i], read[i]);
}

const PhotoDate::Exif *PhotoPrefetch::find(const QString &fileName) const
{
    const auto found = m_read.constFind(fileName);
    return found != m_read.cend() ? &*found : nullptr;
}
