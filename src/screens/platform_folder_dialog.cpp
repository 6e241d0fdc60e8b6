#include "platform_folder_dialog.h"

#include <QFileDialog>

std::optional<QString> PlatformFolderDialog::chooseFolder(QWidget *parent)
{
    const QString folder = QFileDialog::getExistingDirectory(parent);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}
