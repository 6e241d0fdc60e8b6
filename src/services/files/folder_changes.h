#pragma once

#include <QObject>
#include <QString>

// Tells when files arrive in one folder, without polling: a file made, closed after writing or moved
// in. It follows the folder's path, so that a folder removed and made anew,
// or a card taken out and put back, is watched again once it is there. Tests pass their own.
class FolderChanges : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts watching the folder at the path, or waits for it to appear; replaces any earlier one.
    virtual void watch(const QString &folder) = 0;

signals:
    // Something arrived in the folder, or the folder is there again after it was gone.
    void changed();
    // The system lost changes it could not queue: anything may have arrived.
    void overflowed();
    // The folder was removed, moved away or its file system taken away; changed() tells its return.
    void folderGone();
};
