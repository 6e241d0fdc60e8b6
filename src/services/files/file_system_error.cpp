#include "services/files/file_system_error.h"

#include <cstring>

QString FileSystemError::describe(const QString &operation, const QString &path, int error)
{
    return tr("%1 '%2': %3").arg(operation, path, systemMessage(error));
}

QString FileSystemError::systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
