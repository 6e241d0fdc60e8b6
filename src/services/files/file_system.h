#pragma once

#include "models/file_identity.h"

#include <QByteArray>
#include <QString>
#include <functional>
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
        link,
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

    // The modification time of the empty file that holds a name for a move where the file system
    // has no exclusive rename (2 January 1980, which FAT can keep too). Nothing else stamps a file
    // so, and the move replaces it, so an empty file with it at a name a move wanted is a leftover
    // of a move cut short, and can go.
    // 1980-01-02 UTC: a time no file of the user's has, and one that FAT, which keeps local times
    // from 1980 on, keeps in every time zone.
    static constexpr qint64 placeholderModifiedNs = 315'705'600'000'000'000;
    // The stamp of earlier versions, 1980-01-01 UTC, which FAT cannot keep west of UTC.
    static constexpr qint64 earlierPlaceholderModifiedNs = 315'619'200'000'000'000;
    static bool isPlaceholder(const Status &status)
    {
        return status.isFile() && status.size == 0 &&
               (status.identity.modifiedNs == placeholderModifiedNs ||
                status.identity.modifiedNs == earlierPlaceholderModifiedNs);
    }

    // Tidora's own hidden names, in the folders it moves files into and out of: a copy being
    // written (".tidora-XXX.p") and a source taken aside just before its removal (".tidora-XXX.m").
    // Short enough for a single long-name entry on FAT, whose drivers through FUSE may damage a
    // folder when a rename needs more. Older versions wrote ".part" and ".moved" after 32 digits.
    static bool isHiddenCopy(const QByteArray &name)
    {
        return name.startsWith(".tidora-") && (name.endsWith(".p") || name.endsWith(".part"));
    }
    static bool isTakenAside(const QByteArray &name)
    {
        return name.startsWith(".tidora-") && (name.endsWith(".m") || name.endsWith(".moved"));
    }

    struct Entry
    {
        QByteArray name;
        unsigned char type; // the d_type readdir gave: DT_REG, DT_DIR, DT_LNK, DT_UNKNOWN, ...
    };

    // Why a folder reached through a link was not opened.
    enum class LinkRefusal
    {
        none,
        foreignOwner, // the link belongs to someone other than the user running the program or root
        leadsBack,    // the link leads to the folder it lies in, or to a folder above that
    };

    // A file opened to be copied, held open until its move ends: what is copied is what was checked,
    // and the name can be compared with it before the name is removed.
    struct SourceFile
    {
        int fd = -1;
        QByteArray name;
        Status status; // of the open file, taken when it was opened
    };

    // A copy being made in a destination folder. It has no name while it is written (or a hidden,
    // random one where the file system cannot make nameless files), so that a copy cut short by a
    // failure or a crash is never found under a name anyone would trust.
    struct Copy
    {
        int fd = -1;
        QByteArray source;     // the name of the file it copies, for messages and tests
        QByteArray hiddenName; // empty while nameless, and once named
        QByteArray name;       // empty until named
        FileIdentity identity; // of the copy itself
    };

    // What a folder is made again with once it was removed.
    struct FolderAttributes
    {
        quint32 mode = 0; // the permission bits, with set-group-ID and the sticky bit
        quint32 owner = 0;
        quint32 group = 0;
        qint64 accessedNs = 0;
        qint64 modifiedNs = 0;
    };

    virtual ~FileSystem() = default;

    virtual int openFolder(const QString &path, OpenFolder &folder) = 0;
    // A folder directly inside an open one. A link there is followed only when it belongs to the user
    // running the program or to root, and never to `parent` itself or a folder above it; a refused
    // link fails with EPERM and says why in `refusal`. Fails with ENOENT when nothing is there.
    virtual int openSubfolder(const OpenFolder &parent, const QByteArray &name, OpenFolder &subfolder,
                              LinkRefusal &refusal) = 0;
    // A folder directly inside an open one, as a scan enters it: never through a link (ELOOP or
    // ENOTDIR then, as for a file). `mountRoot` tells whether a file system is mounted there.
    virtual int enterSubfolder(const OpenFolder &parent, const QByteArray &name, OpenFolder &subfolder,
                               bool &mountRoot) = 0;
    virtual void closeFolder(OpenFolder &folder) = 0;

    // Entries directly inside the folder, in the platform's order, without "." and "..".
    virtual int list(const OpenFolder &folder, std::vector<Entry> &entries) = 0;

    // Links are followed.
    virtual Status status(const OpenFolder &folder, const QByteArray &name) = 0;
    // Links are not followed: a link is Kind::link.
    virtual Status linkStatus(const OpenFolder &folder, const QByteArray &name) = 0;
    // Links are not followed: tells a dangling link from nothing at all.
    virtual bool entryExists(const OpenFolder &folder, const QByteArray &name) = 0;

    // Creates the directory and its missing parents.
    virtual int makeDirectories(const OpenFolder &folder, const QByteArray &name) = 0;

    // Fails with EEXIST, and changes nothing, when any entry is at `to`; with EXDEV when the folders
    // lie on different file systems. Works where the file system has no exclusive rename too, in
    // more than one step: should another file be saved under `from` meanwhile, it stays, and the
    // call fails with ESTALE.
    virtual int renameNoReplace(const OpenFolder &fromFolder, const QByteArray &from,
                                const OpenFolder &toFolder, const QByteArray &to) = 0;

    // Opens a file without following a link and without waiting on a special file; `source.status`
    // tells what was opened. Fails with ELOOP on a link.
    virtual int openSource(const OpenFolder &folder, const QByteArray &name, SourceFile &source) = 0;
    virtual void closeSource(SourceFile &source) = 0;
    // Fails, before anything is copied, when the source could not be removed after its copy: a
    // folder that cannot be written, or a file that may not be removed.
    virtual int checkRemovable(const OpenFolder &folder, const SourceFile &source) = 0;

    // Writes a complete copy of the source into the folder, flushed to disk, with what metadata the
    // destination can hold: extended attributes, access control list, owner and group where the user
    // may keep them (set-user-ID and set-group-ID are cleared when not), mode and times. Holes stay
    // holes. On a failure nothing is left.
    virtual int writeCopy(const SourceFile &source, const OpenFolder &to, Copy &copy) = 0;
    // Gives the copy its name; fails with EEXIST, changing nothing, when any entry is there.
    virtual int nameCopy(Copy &copy, const OpenFolder &to, const QByteArray &name) = 0;
    // Closes the copy; one that was never named is removed.
    virtual void closeCopy(Copy &copy, const OpenFolder &to) = 0;

    // The text of the link `name` in `folder`, as it was made.
    virtual int readLink(const OpenFolder &folder, const QByteArray &name, QByteArray &text) = 0;
    // The text for a link in `linkFolder` that leads to the file `text` leads to from `textFolder`:
    // relative when `relative`, else absolute; links on the way are resolved, the last name is kept.
    // Fails with the error of the lookup when `text` leads nowhere, and with EXDEV when no text found
    // leads to that file from `linkFolder`.
    virtual int linkTextFor(const OpenFolder &textFolder, const QByteArray &text,
                            const OpenFolder &linkFolder, bool relative, QByteArray &newText) = 0;
    // Makes a link with `text` at `to` in `toFolder`, with the owner and times of the link at `from`
    // where permitted. Fails with ENOENT when no link is at `from`, with EEXIST when any entry is at
    // `to`.
    virtual int copyLink(const OpenFolder &fromFolder, const QByteArray &from, const OpenFolder &toFolder,
                         const QByteArray &to, const QByteArray &text) = 0;

    // Makes the folder's entries durable: a name given before this call survives a crash after it.
    virtual int syncFolder(const OpenFolder &folder) = 0;

    // Removes the entry at `name` only while it is the file `expected` describes, unchanged (its
    // device, inode, size, modification and change time). Fails with ENOENT when nothing is there,
    // and with ESTALE, leaving every file in place, when another file or a changed one is there.
    // `wanted`, when given, is asked once the file is under a hidden name, where no program can
    // open it by its own any more, just before it goes: true puts it back and fails with EBUSY.
    virtual int removeIfUnchanged(const OpenFolder &folder, const QByteArray &name,
                                  const FileIdentity &expected, const std::function<bool()> &wanted = {}) = 0;

    // Removes what holds a name of this program's making (an empty file that held a name for a move,
    // a hidden copy, a source taken aside), while it is `expected` unchanged: at once, without the
    // rename aside of removeIfUnchanged, which no other program's file needs at such a name. Fails
    // as removeIfUnchanged does.
    virtual int removeOwnFile(const OpenFolder &folder, const QByteArray &name,
                              const FileIdentity &expected) = 0;
    // Gives the file at `name`, while it is the file `expected` is, of its size, the modification time
    // `modifiedNs`, whatever time its status shows: what a move over a placeholder does after its
    // rename, where the rename stamps the file anew.
    virtual int restoreModifiedTime(const OpenFolder &folder, const QByteArray &name,
                                    const FileIdentity &expected, qint64 modifiedNs) = 0;

    virtual int removeFile(const OpenFolder &folder, const QByteArray &name) = 0;
    // Removes the folder at `name` only while it is empty; fails with ENOTEMPTY (or EEXIST) when not.
    virtual int removeEmptyFolder(const OpenFolder &folder, const QByteArray &name) = 0;

    // The folder at `name`, links on the way followed but not one at `name`: ENOTDIR then.
    virtual int folderAttributes(const OpenFolder &folder, const QByteArray &name,
                                 FolderAttributes &attributes) = 0;
    // The folder at `name` itself, as it was before it was looked into, when nothing at all is in it.
    // Fails with ENOTDIR when a link or anything but a folder is there, with EBUSY when a file system
    // is mounted there, with ENOTEMPTY when it holds anything, hidden names included.
    virtual int emptyFolderAttributes(const OpenFolder &folder, const QByteArray &name,
                                      FolderAttributes &attributes) = 0;
    // Makes the folder `name` with the mode, and with the owner and group where the user may give
    // them; fails with EEXIST when anything is there.
    virtual int makeFolder(const OpenFolder &folder, const QByteArray &name,
                           const FolderAttributes &attributes) = 0;
    // Gives the folder at `name`, never through a link, its access and modification times.
    virtual int setFolderTimes(const OpenFolder &folder, const QByteArray &name,
                               const FolderAttributes &attributes) = 0;
};
