#pragma once

#include <sys/stat.h>

// What a move across file systems carries from one open file to another, as `mv` does: the bytes
// with their holes, then the metadata. Errors are errno values, 0 for success.
class PosixCopy
{
public:
    // Copies the bytes of `in`, whose status is `source`, to the empty `out`; a hole stays a hole.
    static int content(int in, int out, const struct stat &source);

    // Copies user extended attributes and the access control list, then owner and group where the
    // user may keep them, then mode and times. Whatever the destination cannot hold is skipped;
    // when the owner or group cannot be kept, the set-user-ID and set-group-ID bits are dropped.
    static int metadata(int in, int out, const struct stat &source);

    // True for the failures of a file system that cannot hold a piece of metadata at all (FAT has
    // no owners, some file systems no extended attributes), as opposed to an input/output error.
    static bool cannotHold(int error);
};
