/*
 * Works on the text of a path alone, without asking the file system. The views returned point into
 * the caller's text, which must outlive them.
 */
#include "services/files/posix_path.h"

QString PosixPath::join(const QString &a, const QString &b)
{
    if (a.isEmpty())
        return b;
    if (a.endsWith(u'/'))
        return a + b;
    QString joined;
    joined.reserve(a.size() + 1 + b.size());
    joined.append(a).append(u'/').append(b);
    return joined;
}

QStringView PosixPath::baseName(QStringView path)
{
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == u'/')
        --end;
    const QStringView trimmed = path.first(end);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    // Without a slash lastIndexOf gives -1, so the slice starts at 0 and keeps the whole name.
    return trimmed.sliced(slash + 1);
}

QStringView PosixPath::extension(QStringView path)
{
    const QStringView name = baseName(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.sliced(dot) : QStringView();
}

QStringView PosixPath::baseNameWithoutExtension(QStringView path)
{
    const QStringView name = baseName(path);
    return name.first(name.size() - extension(name).size());
}

QStringView PosixPath::directoryPart(QStringView path)
{
    qsizetype end = path.size();
    // Trailing slashes go first, so "/a/b/" gives "/a", not "/a/b".
    while (end > 0 && path[end - 1] == u'/')
        --end;
    const qsizetype slash = path.first(end).lastIndexOf(u'/');
    if (slash < 0)
        return u".";
    // For "/a" the slash is at 0, and cutting there would leave nothing.
    if (slash == 0)
        return u"/";
    return path.first(slash);
}
