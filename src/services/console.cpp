/*
 * Converts the line to the local 8-bit encoding, then writes and flushes it.
 */
#include "services/console.h"

#include <cstdio>

void printConsoleLine(const QString &line)
{
    const QByteArray text = line.toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}
