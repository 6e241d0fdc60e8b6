#include "platform_folder_dialog.h"

#include "services/files/dialog_folder_path.h"

#include <QCoreApplication>
#include <QFileDialog>

std::optional<QString> PlatformFolderDialog::chooseFolder(QWidget *parent, const QString &startFolder)
{
    const QUrl folder = QFileDialog::getExistingDirectoryUrl(
        parent, QCoreApplication::translate("PlatformFolderDialog", "Select Folder"),
        QUrl::fromLocalFile(startFolder), QFileDialog::ShowDirsOnly, {QStringLiteral("file")});
    if (folder.isEmpty())
        return std::nullopt;
    // A name that is not UTF-8 comes back as text that no longer names it; its bytes are found.
    return DialogFolderPath::resolve(folder).value_or(folder.toLocalFile());
}
