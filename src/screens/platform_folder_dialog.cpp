/*
 * Asks through Qt's static directory chooser, which returns an empty string on cancel, and turns
 * that into an empty optional.
 */
#include "platform_folder_dialog.h"

#include <QCoreApplication>
#include <QFileDialog>

std::optional<QString> PlatformFolderDialog::chooseFolder(QWidget *parent, const QString &startFolder)
{
    const QString folder = QFileDialog::getExistingDirectory(
        parent, QCoreApplication::translate("PlatformFolderDialog", "Select Folder"), startFolder,
        QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}
