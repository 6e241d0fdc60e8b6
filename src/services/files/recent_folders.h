#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The desktop's list of recently used files and folders, which file dialogs and file managers
// share: bookmarks in an XBEL file, $XDG_DATA_HOME/recently-used.xbel unless told otherwise.
// Folders are read from it; a folder this program sorted is added to it, every other entry and
// everything the program does not know kept as it was.
class RecentFolders
{
public:
    static constexpr int shownFolders = 10;

    explicit RecentFolders(QString file = defaultFile());
    static QString defaultFile();
    const QString &file() const { return m_file; }

    // The listed folders that are folders now, the most recently used first, each once. A list
    // that breaks off gives the folders listed before the break.
    QStringList folders(int limit = shownFolders) const;
    // Lists the folder as used by this program at `when`, or renews its entry. False, with the
    // file left as it was, when the list cannot be read as one or cannot be written.
    bool add(const QString &folder, const QDateTime &when) const;

private:
    QString m_file;
};
