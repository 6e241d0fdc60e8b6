#pragma once

#include "models/file_identity.h"

#include <QByteArray>
#include <QString>
#include <vector>

// A folder opened for calls relative to it. The path is kept for error messages only.
struct OpenFolder
{
    int fd = -1;
    QString path;
};

// The file-system calls the scan and the sort run make. Every call blocks, so they run on a worker
// thread only; names are relative to an open folder and may contain "/". Failures are errno values
// (0 is success), so that tests can inject any fault the operating system could give.
class FileSystem
{
public:
    enum class Kind
    {
        file,
        directory,
        other
    };

    struct Status
    {
        int error = 0; // the errno of a failed query; the fields below are then meaningless
        Kind kind = Kind::other;
        qint64 size = 0;
        FileIdentity identity;
        bool isFile() const { return error == 0 && kind == Kind::file; }
        bool isDirectory() const { return error == 0 && kind == Kind::directory; }
    };

    struct Entry
    {
        QByteArray name;
        unsigned char type; // the d_type readdir gave: DT_REG, DT_DIR, DT_LNK, DT_UNKNOWN, ...
    };

    virtual ~FileSystem() = default;

    virtual int openFolder(const QString &path, OpenFolder &folder) = 0;
    virtual void closeFolder(OpenFolder &folder) = 0;

    // Entries directly inside the folder, in the platform's order, without "." and "..".
    virtual int list(const OpenFolder &folder, std::vector<Entry> &entries) = 0;

    // Links are followed.
    virtual Status status(const OpenFolder &folder, const QByteArray &name) = 0;
    // Links are not followed: tells a dangling link from nothing at all.
    virtual bool entryExists(const OpenFolder &folder, const QByteArray &name) = 0;

    // Creates the directory and its missing parents.
    virtual int makeDirectories(const OpenFolder &folder, const QByteArray &name) = 0;

    // Fails with EEXIST, and changes nothing, when any entry is at `to`.
    virtual int renameNoReplace(const OpenFolder &folder, const QByteArray &from, const QByteArray &to) = 0;

    // Copies content, permissions and modification time. Fails with EEXIST when any entry is at
    // `to`; on any failure nothing is left at `to`.
    virtual int copyNoReplace(const OpenFolder &folder, const QByteArray &from, const QByteArray &to) = 0;

    virtual int removeFile(const OpenFolder &folder, const QByteArray &name) = 0;
};
