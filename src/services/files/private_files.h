#pragma once

#include <QString>

// What Tidora keeps under the user's folders (the journal with its side files, its locks, the
// settings) names the user's files: nobody else may read it. Folders are 0700 and files 0600, and
// ones found wider, from an earlier version or a generous umask, are narrowed when they are the
// user's own.
class PrivateFiles
{
public:
    // Makes the folder with its missing parents (those with the usual modes); the folder itself is
    // private. False when it cannot be made.
    static bool makeFolder(const QString &path);
    // Narrows the file at the path, when there is one.
    static void narrow(const QString &path);
    // Makes an empty private file where nothing is, so that what is written into it later, and what
    // takes its modes (SQLite's side files), is private from the start.
    static void create(const QString &path);
};
