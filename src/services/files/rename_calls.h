#pragma once

// The system calls by which a file gets another name in PosixFileSystem, and by which a move is
// made durable, as a seam: a test can answer as a file system that lacks one of them does (FAT has
// neither the exclusive rename nor hard links), act between two of them as another program could,
// or see their order. Each returns 0, or -1 with
// errno set, as the system call does; a signal's interruption is retried by the caller.
class RenameCalls
{
public:
    virtual ~RenameCalls() = default;

    // Renames only when nothing is at `to`; fails with EINVAL (or ENOSYS, EOPNOTSUPP, ENOTSUP)
    // where the file system cannot.
    virtual int renameNoReplace(int fromFd, const char *from, int toFd, const char *to);
    // A hard link: fails with EEXIST when anything is at `to`.
    virtual int link(int fromFd, const char *from, int toFd, const char *to);
    // The plain rename, which replaces whatever is at `to`.
    virtual int rename(int fromFd, const char *from, int toFd, const char *to);
    // Flushes a file's data, or a folder's entries, to disk.
    virtual int sync(int fd);
};
