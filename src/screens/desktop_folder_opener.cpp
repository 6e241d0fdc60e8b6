/*
 * Turns the local path into a file URL for the desktop to open.
 */
#include "desktop_folder_opener.h"

#include <QDesktopServices>
#include <QUrl>

void DesktopFolderOpener::open(const QString &folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
