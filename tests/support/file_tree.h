#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

// Byte-exact access to a real folder tree, for names that QFile cannot carry (invalid UTF-8, a
// leading byte-order mark). Paths are bytes; failures end the test program.
class FileTree
{
public:
    static void write(const QByteArray &path, const QByteArray &content);
    // A null array when the file cannot be opened.
    static QByteArray read(const QByteArray &path);
    static bool exists(const QByteArray &path);
    static void makeFolder(const QByteArray &path);
    static void removeAll(const QByteArray &path);

    // Every entry below `root`, at any depth, by its path relative to `root`: the SHA-256 of a
    // regular file's content, "folder" for a folder, "other" for anything else.
    static QMap<QByteArray, QByteArray> snapshot(const QByteArray &root);

    // Content hash to the paths that hold it, over the regular files of a snapshot.
    static QMap<QByteArray, QList<QByteArray>> byContent(const QMap<QByteArray, QByteArray> &snapshot);

    static QByteArray hash(const QByteArray &content);
};
