/*
 * Collects the files of a folder listing whose extension the rules name and starts reading their
 * EXIF dates on a pool of its own. The index ties each file's name to a position in the future's
 * results, and a lookup goes through it to wait for that one result. When no file qualifies,
 * neither pool nor reads are started and every lookup finds nothing.
 */
#include "services/rules/photo_prefetch.h"

#include "services/files/file_name_codec.h"
#include "services/files/posix_path.h"
#include "services/rules/rule_set.h"

#include <QStringList>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <dirent.h>

PhotoPrefetch::PhotoPrefetch(const RuleSet &rules, const QString &folder,
                             const std::vector<FileSystem::Entry> &entries)
{
    const QSet<QString> &extensions = rules.photoExtensions();
    if (extensions.isEmpty())
        return;
    QStringList paths;
    for (const FileSystem::Entry &entry : entries) {
        // A position of 0 is a dotfile such as ".jpg" and -1 a name without a dot; neither has an
        // extension to look up.
        const qsizetype dot = entry.name.lastIndexOf('.');
        if (entry.type == DT_DIR || dot <= 0)
            continue;
        if (!extensions.contains(FileNameCodec::decode(QByteArrayView(entry.name).sliced(dot + 1)).toLower()))
            continue;
        const QString name = FileNameCodec::decode(entry.name);
        // Must come before the append: the size is then the path's own index, and mapped() keeps
        // its results in the order of its input.
        m_index.insert(name, static_cast<int>(paths.size()));
        paths.append(PosixPath::join(folder, name));
    }
    if (paths.isEmpty())
        return;
    m_pool = std::make_unique<QThreadPool>();
    m_pool->setMaxThreadCount(QThread::idealThreadCount());
    m_read = QtConcurrent::mapped(m_pool.get(), std::move(paths),
                                  [](const QString &path) { return PhotoDate::readExif(path); });
}

PhotoPrefetch::~PhotoPrefetch()
{
    // Without the cancel, the wait would last until every queued photo is read.
    m_read.cancel();
    m_read.waitForFinished();
}

std::optional<PhotoDate::Exif> PhotoPrefetch::find(const QString &fileName) const
{
    const auto found = m_index.constFind(fileName);
    if (found == m_index.cend())
        return std::nullopt;
    // Waits for the file's read, which comes in the listing's order, as the plan asks.
    return m_read.resultAt(*found);
}
