#pragma once

#include <QString>

// Shows a folder in the desktop's file manager; passed in so that tests see what would be opened.
class FolderOpener
{
public:
    virtual ~FolderOpener() = default;

    virtual void open(const QString &folder) = 0;
};
