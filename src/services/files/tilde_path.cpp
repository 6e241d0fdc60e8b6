/*
 * Swaps a leading home folder for ~, comparing text alone.
 */
#include "services/files/tilde_path.h"

#include <QDir>

QString TildePath::of(const QString &path)
{
    const QString home = QDir::homePath();
    if (home == QStringLiteral("/") || !path.startsWith(home))
        return path;
    if (path.size() == home.size())
        return QStringLiteral("~");
    // With home /home/ana, /home/anabel stays whole.
    return path.at(home.size()) == u'/' ? u'~' + path.mid(home.size()) : path;
}
