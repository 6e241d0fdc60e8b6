#include "services/sorting/partial_downloads.h"

#include <QString>
#include <array>

namespace {

// Chromium and its kin, Firefox and most download managers, Safari and others, Opera, qBittorrent.
constexpr std::array partialExtensions = {
    QLatin1String(".crdownload"), QLatin1String(".part"),       QLatin1String(".partial"),
    QLatin1String(".download"),   QLatin1String(".opdownload"), QLatin1String(".!qB"),
};

} // namespace

bool PartialDownloads::isPartialExtension(QStringView extension)
{
    for (const QLatin1String partial : partialExtensions) {
        // Asked for every file planned: the lengths rule out nearly every extension cheaply.
        if (extension.size() == partial.size() && extension.compare(partial, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

const QByteArray &PartialDownloads::controlFileSuffix()
{
    static const QByteArray suffix(".aria2");
    return suffix;
}
