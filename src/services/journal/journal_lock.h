#pragma once

#include <QString>
#include <memory>

// Tells which unfinished runs of the journal belong to a program that is still running. The
// program that runs a sort or an undo holds an advisory lock (flock) on a file named by a token
// that the run's row keeps; the system lets go of it when the program ends, however it ends, even
// in the middle of taking it.
class JournalLock
{
public:
    ~JournalLock();
    JournalLock(const JournalLock &) = delete;
    JournalLock &operator=(const JournalLock &) = delete;

    // A new lock, held; null when its file cannot be made.
    static std::unique_ptr<JournalLock> take(const QString &journalPath);
    // The lock of `token`, taken over when the program that held it has ended; null while it runs.
    static std::unique_ptr<JournalLock> takeOver(const QString &journalPath, const QString &token);

    // Whether a running program holds the lock of `token`; looks only, taking and making nothing.
    static bool isHeld(const QString &journalPath, const QString &token);

    const QString &token() const { return m_token; }

private:
    JournalLock(QString token, QByteArray path, int fd);
    static QString fileName(const QString &journalPath, const QString &token);
    static std::unique_ptr<JournalLock> lock(const QString &journalPath, const QString &token);

    QString m_token;
    QByteArray m_path;
    int m_fd;
};
