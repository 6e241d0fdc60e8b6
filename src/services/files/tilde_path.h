#pragma once

#include <QString>

// A path as the user knows it: ~/Downloads rather than /home/ana/Downloads. Paths outside the
// home folder, and every path where the home folder is the root, are left as they are.
class TildePath
{
public:
    static QString of(const QString &path);
};
