#pragma once

#include <QCoreApplication>
#include <QString>
#include <optional>

// The folders of the system itself, which no real run sorts, by whatever path they are reached:
// moving their loose files breaks the system (/etc, /usr, /boot), or gathers files of other users
// and of the system into category folders (/, /home, /tmp, /var). A folder below some of them is
// the user's to sort: a card mounted under /run/media or /mnt, a share under /run/user/UID/gvfs, a
// project under /opt or /srv.
class SystemFolders
{
    Q_DECLARE_TR_FUNCTIONS(SystemFolders)

public:
    // Why a real run does not sort the folder; none for a folder it may sort.
    static std::optional<QString> refusal(const QString &folder);
};
