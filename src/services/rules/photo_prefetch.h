#pragma once

#include "services/files/file_system.h"
#include "services/rules/photo_date.h"

#include <QHash>
#include <QString>
#include <vector>

class RuleSet;

// The EXIF dates of a listed folder's photos, read on threads of their own before the plan asks
// for them one file after another: reading a photo is nearly all that a plan by {taken} costs.
class PhotoPrefetch
{
public:
    PhotoPrefetch() = default;
    // Reads the files among `entries` of `folder` whose extension a rule that dates by {taken}
    // names, and returns once all are read.
    PhotoPrefetch(const RuleSet &rules, const QString &folder, const std::vector<FileSystem::Entry> &entries);

    // What was read of the file of that name in the folder; none where it was not read ahead.
    const PhotoDate::Exif *find(const QString &fileName) const;

private:
    QHash<QString, PhotoDate::Exif> m_read;
};
