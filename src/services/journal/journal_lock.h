#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// Tells which unfinished runs of the journal belong to a program that is still running. The
// program that runs a sort or an undo holds a lock file named by a token that the run's row
// keeps; the operating system lets go of it when the program ends, however it ends.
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

    const QString &token() const { return m_token; }

private:
    JournalLock(QString token, const QString &fileName);
    static QString fileName(const QString &journalPath, const QString &token);

    QString m_token;
    QLockFile m_file;
};
