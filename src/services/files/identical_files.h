#pragma once

#include "models/file_identity.h"
#include "services/files/file_system.h"

#include <QByteArray>
#include <sys/types.h>

// Tells whether two files hold the same bytes: the same device and inode are one file, a different
// size differs, else the first and the last block are compared and then the whole of both, read in
// growing chunks and given up at the first difference. Nothing is judged by a name or a hash.
// Reading changes neither file's times: a file that cannot be opened without its access time being
// touched (another user's) is not read, and counts as differing.
class IdenticalFiles
{
public:
    enum class Verdict : quint8
    {
        different,
        identical,
        sameFile,   // one file under two names (a hard link), or the same name twice
        unreadable, // not compared: not a regular file, or not to be opened without a trace
    };

    // Both files, held open from the comparison until its verdict is acted on, so that the check
    // just before acting looks at the very files compared.
    class Comparison
    {
    public:
        Comparison() = default;
        ~Comparison();
        Comparison(Comparison &&other) noexcept;
        Comparison &operator=(Comparison &&other) noexcept;
        Comparison(const Comparison &) = delete;
        Comparison &operator=(const Comparison &) = delete;

        Verdict verdict() const { return m_verdict; }
        bool identical() const { return m_verdict == Verdict::identical; }
        int error() const { return m_error; }
        // False on a file system whose reads may be answered from what it cached (FUSE, network):
        // the bytes compared may not be the bytes stored.
        bool trusted() const { return m_trusted; }
        const FileIdentity &first() const { return m_first; }
        // The first file's owner, as opened.
        uid_t firstOwner() const { return m_firstOwner; }
        const FileIdentity &second() const { return m_second; }
        // Whether both open files are still what was compared: device, inode, size, modification
        // and change time, asked of the file system afresh.
        bool unchanged() const;

    private:
        friend class IdenticalFiles;
        int m_fds[2] = {-1, -1};
        Verdict m_verdict = Verdict::unreadable;
        int m_error = 0;
        bool m_trusted = true;
        FileIdentity m_first;
        FileIdentity m_second;
        uid_t m_firstOwner = 0;
    };

    // Compares `firstName` in `firstFolder` with `secondName` in `secondFolder`; links are not
    // followed.
    static Comparison compare(const OpenFolder &firstFolder, const QByteArray &firstName,
                              const OpenFolder &secondFolder, const QByteArray &secondName);

private:
    static Verdict compareContent(int first, int second, qint64 size, int &error);
};
