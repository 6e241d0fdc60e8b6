#pragma once

#include <QString>
#include <QStringList>

// Shows a folder in the desktop's file manager; passed in so that tests see what would be opened.
class FolderOpener
{
public:
    virtual ~FolderOpener() = default;

    // False when nothing answered: no file manager, nor any program for folders.
    virtual bool open(const QString &folder) = 0;
    // Shows the folder with these of its files selected, where the file manager can; otherwise
    // opens the folder.
    virtual bool showItems(const QString &folder, const QStringList &files)
    {
        Q_UNUSED(files);
        return open(folder);
    }
};
