#include "services/journal/journal_lock.h"

#include "services/files/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

JournalLock::JournalLock(QString token, QByteArray path, int fd)
    : m_token(std::move(token))
    , m_path(std::move(path))
    , m_fd(fd)
{}

JournalLock::~JournalLock()
{
    // Removed while still held, so that a program that opens the file after this finds none and
    // makes a new one, and one that opened it before finds it gone once it holds it.
    ::unlink(m_path.constData());
    ::close(m_fd);
}

QString JournalLock::fileName(const QString &journalPath, const QString &token)
{
    return QFileInfo(journalPath).absolutePath() + QStringLiteral("/locks/") + token +
           QStringLiteral(".lock");
}

std::unique_ptr<JournalLock> JournalLock::lock(const QString &journalPath, const QString &token)
{
    const QString name = fileName(journalPath, token);
    if (!PrivateFiles::makeFolder(QFileInfo(name).absolutePath()))
        return nullptr;
    const QByteArray path = QFile::encodeName(name);
    for (;;) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return nullptr;
        int locked = 0;
        do
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            ::close(fd);
            return nullptr;
        }
        // Held, but perhaps on a file its holder removed meanwhile: then again, on a new one.
        struct stat held = {};
        struct stat named = {};
        const bool stated = ::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0;
        const int error = errno;
        if (stated && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return std::unique_ptr<JournalLock>(new JournalLock(token, path, fd));
        ::close(fd);
        if (!stated && error != ENOENT)
            return nullptr;
    }
}

std::unique_ptr<JournalLock> JournalLock::take(const QString &journalPath)
{
    return lock(journalPath, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

std::unique_ptr<JournalLock> JournalLock::takeOver(const QString &journalPath, const QString &token)
{
    // A token that is not one of ours names no file: its run has no live owner either.
    if (QUuid::fromString(token).isNull())
        return take(journalPath);
    return lock(journalPath, token);
}

bool JournalLock::isHeld(const QString &journalPath, const QString &token)
{
    if (QUuid::fromString(token).isNull())
        return false;
    const QByteArray path = QFile::encodeName(fileName(journalPath, token));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // Held shared for an instant: a recovery that asks for it then takes the run for a live one
    // and leaves it to the next start, which is no worse than not looking.
    int locked = 0;
    do
        locked = ::flock(fd, LOCK_SH | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    const bool held = locked != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}
