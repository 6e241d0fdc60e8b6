#pragma once

#include <QString>
#include <QStringView>

// The path rules the scan and the sort run rely on, for absolute POSIX paths held as text with "/"
// as the only separator. QFileInfo follows other rules (its suffix of ".bashrc" is "bashrc").
class PosixPath
{
public:
    // a + "/" + b; no second "/" when a already ends with one; b alone when a is empty.
    static QString join(const QString &a, const QString &b);

    // The last non-empty component: "/a/b/" gives "b".
    static QStringView baseName(QStringView path);

    // From the last "." of the last component, dot included; empty when the component has no dot
    // or its only dot leads it (".bashrc"). "notes." gives ".".
    static QStringView extension(QStringView path);

    // The base name less its extension: "archive.tar.gz" gives "archive.tar".
    static QStringView baseNameWithoutExtension(QStringView path);

    // Everything before the last component, without the separator: "/a/b/c.jpg" gives "/a/b".
    static QStringView directoryPart(QStringView path);
};
