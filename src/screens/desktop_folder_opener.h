#pragma once

#include "folder_opener.h"

// Opens a folder with the desktop's own file manager.
class DesktopFolderOpener : public FolderOpener
{
public:
    void open(const QString &folder) override;
};
