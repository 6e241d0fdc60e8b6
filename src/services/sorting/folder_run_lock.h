#pragma once

#include <QCoreApplication>
#include <QString>
#include <memory>
#include <optional>
#include <sys/types.h>

// Keeps two sort runs of one folder apart, in this program or any other: the window, an automatic
// run and the command line. It is an advisory lock (flock) on a file named from the folder's device
// and inode, so that every path to the folder finds the same lock; the system lets go of it when the
// program ends, however it ends. The file lies in a folder private to the user (the runtime folder,
// or a folder of the user's own in /tmp), so that nobody else can hold it or take it away. Root,
// sorting a folder of another user, takes that user's lock instead, in that user's lock folder, so
// that the two of them never sort one folder at once.
class FolderRunLock
{
    Q_DECLARE_TR_FUNCTIONS(FolderRunLock)

public:
    struct Attempt
    {
        std::shared_ptr<FolderRunLock> lock; // held while this lives; null when not taken
        bool busy = false;                   // another run holds it
        std::optional<QString> problem;      // why no lock could be had: the run must not start
    };

    ~FolderRunLock();
    FolderRunLock(const FolderRunLock &) = delete;
    FolderRunLock &operator=(const FolderRunLock &) = delete;

    // Tries once, without waiting. Neither taken, nor busy, nor a problem for a folder that is not
    // there: there is nothing to keep apart.
    static Attempt tryTake(const QString &folder, const QString &lockFolder);
    // The user's runtime folder ($XDG_RUNTIME_DIR while it is usable, else /run/user/UID as the
    // session has it) with a folder of Tidora's own; without either, /tmp/tidora-UID/tidora.
    static QString defaultLockFolder();
    // The lock folder of another user, as that user's own programs find it without a runtime
    // folder of their own choosing.
    static QString lockFolderOf(uid_t user);

private:
    explicit FolderRunLock(int fd)
        : m_fd(fd)
    {}

    int m_fd;
};
