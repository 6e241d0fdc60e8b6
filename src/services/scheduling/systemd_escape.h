#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

// The escaping of `systemd-escape --path`, which names units after paths: the path simplified,
// its outer slashes dropped and the others turned into "-", and every byte other than ASCII
// letters, digits, ":", "_" and a "." that does not lead written as "\xNN". The root is "-".
class SystemdEscape
{
public:
    // None for a path with a ".." component, which systemd refuses.
    static std::optional<QString> path(QByteArrayView path);
    // The prefix followed by the path's escaped form, in at most `longest` characters: a name too
    // long ends in a digest of the path instead of the rest of it.
    static QString boundedName(const QString &prefix, QByteArrayView path, qsizetype longest);
};
