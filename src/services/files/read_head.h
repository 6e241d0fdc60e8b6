#pragma once

#include "services/files/retrying.h"

#include <QByteArray>
#include <unistd.h>

// Reads from `fd` until `buffer` is full or the file ends, and cuts `buffer` to what was read.
inline void readHead(int fd, QByteArray &buffer)
{
    qsizetype got = 0;
    while (got < buffer.size()) {
        const ssize_t n =
            retrying([&] { return read(fd, buffer.data() + got, static_cast<size_t>(buffer.size() - got)); });
        if (n <= 0)
            break;
        got += n;
    }
    buffer.truncate(got);
}
