#include "services/rules/content_type.h"

#include "services/files/read_head.h"

#include <QByteArray>
#include <QFile>
#include <QMimeDatabase>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QMimeType ContentType::of(const QString &path)
{
    // Thread-safe, and cheap to make: the database itself is loaded once for the program.
    const QMimeDatabase database;
    // One open and one read, where the database's own look at a path costs a status, an open with
    // its own status and a buffered read. Non-blocking, so that a pipe put in the file's place
    // cannot hold the scan: whatever is not a regular file, and any failure, the database tells.
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (fd < 0)
        return database.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return database.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    }
    QByteArray data(bytesLookedAt, Qt::Uninitialized);
    readHead(fd, data);
    close(fd);
    return database.mimeTypeForData(data);
}
