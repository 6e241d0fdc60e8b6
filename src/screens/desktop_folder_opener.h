#pragma once

#include "folder_opener.h"

// Opens a folder with the desktop's own file manager: through its org.freedesktop.FileManager1
// service on the session bus where it offers one, which can also select files, and otherwise
// with the program the desktop opens folders with.
class DesktopFolderOpener : public FolderOpener
{
public:
    bool open(const QString &folder) override;
    bool showItems(const QString &folder, const QStringList &files) override;
};
