#pragma once

#include <QString>
#include <memory>

// Keeps two sort runs of one folder apart, in this program or any other of the same user: the
// window, an automatic run and the command line. It is an advisory lock (flock) on a file in the
// user's runtime folder named from the folder's device and inode, so that every path to the folder
// finds the same lock; the system lets go of it when the program ends, however it ends.
class FolderRunLock
{
public:
    struct Attempt
    {
        std::shared_ptr<FolderRunLock> lock; // held while this lives; null when not taken
        bool busy = false;                   // another run holds it
    };

    ~FolderRunLock();
    FolderRunLock(const FolderRunLock &) = delete;
    FolderRunLock &operator=(const FolderRunLock &) = delete;

    // Tries once, without waiting. Neither taken nor busy when the lock cannot be made at all (no
    // folder, no runtime folder to write in): the run then goes on without it.
    static Attempt tryTake(const QString &folder, const QString &lockFolder);
    // The user's runtime folder ($XDG_RUNTIME_DIR, which cron and some services do not set, so
    // /run/user/UID as the session has it) with a folder of Tidora's own.
    static QString defaultLockFolder();

private:
    explicit FolderRunLock(int fd)
        : m_fd(fd)
    {}

    int m_fd;
};
