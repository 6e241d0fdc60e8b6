#pragma once

#include "folder_dialog.h"

// The platform's own folder chooser where it has one, Qt's otherwise.
class PlatformFolderDialog : public FolderDialog
{
public:
    std::optional<QString> chooseFolder(QWidget *parent, const QString &startFolder) override;
};
