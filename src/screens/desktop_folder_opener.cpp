#include "desktop_folder_opener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QUrl>

namespace {

// A call of the file manager's service; false when no service answers it.
bool askFileManager(const QString &method, const QStringList &paths)
{
    QStringList uris;
    for (const QString &path : paths)
        uris << QUrl::fromLocalFile(path).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    call << uris << QString();
    // A file manager started for the call answers within seconds; a missing one at once.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

bool DesktopFolderOpener::open(const QString &folder)
{
    return askFileManager(QStringLiteral("ShowFolders"), {folder}) ||
           QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool DesktopFolderOpener::showItems(const QString &folder, const QStringList &files)
{
    if (!files.isEmpty() && askFileManager(QStringLiteral("ShowItems"), files))
        return true;
    return open(folder);
}
