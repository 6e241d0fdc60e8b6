/*
 * Builds translated messages from errno values and tells which of them mean the whole file system
 * is unreachable.
 */
#include "services/files/file_system_error.h"

#include <cerrno>
#include <cstring>

QString FileSystemError::describe(const QString &operation, const QString &path, int error)
{
    // One arg() call fills all three places at once, so a path containing "%3" stays literal.
    return tr("%1 '%2': %3").arg(operation, path, systemMessage(error));
}

QString FileSystemError::systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool FileSystemError::isGone(int error)
{
    switch (error) {
    case ENOTCONN:
    case ESHUTDOWN:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ETIMEDOUT:
    case ENODEV:
    case ENXIO:
        return true;
    default:
        return false;
    }
}
