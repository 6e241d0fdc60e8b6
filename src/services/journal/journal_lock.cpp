#include "services/journal/journal_lock.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

JournalLock::JournalLock(QString token, const QString &fileName)
    : m_token(std::move(token))
    , m_file(fileName)
{
    // Only an ended program lets its lock go: a run may last longer than any age would say.
    m_file.setStaleLockTime(0);
}

JournalLock::~JournalLock()
{
    m_file.unlock();
}

QString JournalLock::fileName(const QString &journalPath, const QString &token)
{
    return QFileInfo(journalPath).absolutePath() + QStringLiteral("/locks/") + token +
           QStringLiteral(".lock");
}

std::unique_ptr<JournalLock> JournalLock::take(const QString &journalPath)
{
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString name = fileName(journalPath, token);
    if (!QDir().mkpath(QFileInfo(name).absolutePath()))
        return nullptr;
    std::unique_ptr<JournalLock> lock(new JournalLock(token, name));
    return lock->m_file.tryLock(0) ? std::move(lock) : nullptr;
}

std::unique_ptr<JournalLock> JournalLock::takeOver(const QString &journalPath, const QString &token)
{
    // A token that is not one of ours names no file: its run has no live owner either.
    if (QUuid::fromString(token).isNull())
        return take(journalPath);
    std::unique_ptr<JournalLock> lock(new JournalLock(token, fileName(journalPath, token)));
    return lock->m_file.tryLock(0) ? std::move(lock) : nullptr;
}
