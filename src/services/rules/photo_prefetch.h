#pragma once

#include "services/files/file_system.h"
#include "services/rules/photo_date.h"

#include <QFuture>
#include <QHash>
#include <QString>
#include <QThreadPool>
#include <memory>
#include <optional>
#include <vector>

class RuleSet;

// The EXIF dates of a listed folder's photos, read on threads of their own while the plan goes
// through the folder one file after another: reading a photo is nearly all that a plan by {taken}
// costs.
class PhotoPrefetch
{
public:
    PhotoPrefetch() = default;
    // Starts reading the files among `entries` of `folder` whose extension a rule that dates by
    // {taken} names.
    PhotoPrefetch(const RuleSet &rules, const QString &folder, const std::vector<FileSystem::Entry> &entries);
    // Waits for the reads under way, and drops those not begun.
    ~PhotoPrefetch();
    PhotoPrefetch(const PhotoPrefetch &) = delete;
    PhotoPrefetch &operator=(const PhotoPrefetch &) = delete;

    // What was read of the file of that name in the folder, once it is read; none where it is not
    // read ahead.
    std::optional<PhotoDate::Exif> find(const QString &fileName) const;

private:
    QHash<QString, int> m_index; // by name, where its dates come in `m_read`
    // A pool of its own: the scan itself runs on the global one, and waits for these.
    std::unique_ptr<QThreadPool> m_pool;
    QFuture<PhotoDate::Exif> m_read;
};
