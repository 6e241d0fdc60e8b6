/*
 * Hands each call to the system and passes its result and errno on untouched; the exclusive rename
 * takes the form the platform has, and fails with ENOSYS where neither is built in.
 */
#include "services/files/rename_calls.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/syscall.h>
#endif

int RenameCalls::renameNoReplace(int fromFd, const char *from, int toFd, const char *to)
{
#if defined(__linux__) && defined(SYS_renameat2)
    // Made by number, so it needs no wrapper in the C library.
    return static_cast<int>(syscall(SYS_renameat2, fromFd, from, toFd, to, RENAME_NOREPLACE));
#elif defined(__APPLE__)
    return renameatx_np(fromFd, from, toFd, to, RENAME_EXCL);
#else
    (void)fromFd;
    (void)from;
    (void)toFd;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

int RenameCalls::link(int fromFd, const char *from, int toFd, const char *to)
{
    return linkat(fromFd, from, toFd, to, 0);
}

int RenameCalls::rename(int fromFd, const char *from, int toFd, const char *to)
{
    return renameat(fromFd, from, toFd, to);
}

int RenameCalls::sync(int fd)
{
    return fsync(fd);
}
