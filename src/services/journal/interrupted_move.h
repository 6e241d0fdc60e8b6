#pragma once

#include "services/files/file_system.h"
#include "services/files/nested_folder.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <map>
#include <optional>
#include <vector>

// Finds where a file of a batch cut short by a crash is now, and finishes or takes back a move that
// was half done, so that the file exists exactly once and under a name the user sees. A move is a
// rename, which leaves the file under one name or the other (or, where the file system links and
// then unlinks, under both for a moment), or a copy across disks: a copy without a name or under a
// hidden one, a named copy beside its source, or the source taken aside under a hidden name just
// before its removal.
class InterruptedMove
{
public:
    enum class Where
    {
        source,
        destination,
        gone, // under neither name: removed or renamed by other hands
    };

    struct Place
    {
        Where where = Where::gone;
        QByteArray name;       // in the destination folder, when there; at the source, when not its own
        FileIdentity identity; // of the file there
    };

    // `writtenNs`: when the batch's intent was written; only files made after it can be its copies.
    InterruptedMove(FileSystem &fileSystem, qint64 writtenNs)
        : m_fs(fileSystem)
        , m_writtenNs(writtenNs)
    {}

    // The file `identity` that was to move from `name` in `from` to `wanted` in `to`, or to the
    // first free numbered name after it; `to` is null when that folder is not there. A link (`link`)
    // is known by itself, and moves as a new link with its times.
    Place settle(const OpenFolder &from, const QByteArray &name, const FileIdentity &identity,
                 const OpenFolder *to, const QByteArray &wanted, bool link = false);
    // Removes the hidden partial copies the batch left in `folder`.
    void sweep(const OpenFolder &folder);

private:
    struct Found
    {
        FileIdentity link;     // of the entry itself, as removals compare it
        FileIdentity identity; // the same: a link is known by itself
        bool placeholder = false;
        bool isLink = false;
    };
    struct Hidden
    {
        QByteArray name;
        Found found;
    };

    std::optional<Found> find(const OpenFolder &folder, const QByteArray &name);
    const std::vector<Hidden> &hidden(const OpenFolder &folder);
    // The folder that holds `name` inside `from`, where a copy across disks takes its source aside:
    // `from` itself for a name without "/", else its subfolder, kept open for this object's life.
    const OpenFolder &holderOf(const OpenFolder &from, const QByteArray &name);
    // Whether the file in `to` may be a copy of the one in `from`: the two folders are on different
    // file systems now. The device the intent recorded says nothing of it once the volume was
    // mounted again, which gives it another number.
    bool acrossFileSystems(const OpenFolder &from, const OpenFolder &to);
    bool madeByBatch(const FileIdentity &identity) const;
    bool mayBeBatchCopy(const FileIdentity &identity) const;
    bool stampedByRename(const Found &there, const FileIdentity &identity) const;
    // Finishes a move cut short between its rename and the giving back of the file's time.
    void restoreTime(const OpenFolder &folder, Place &place, const Found &there,
                     const FileIdentity &identity);
    bool takenAside(const OpenFolder &folder, const Hidden &aside, const FileIdentity &identity);
    // Whether the file found in the folder is the one of the identity.
    bool isTheFile(const OpenFolder &folder, const FileIdentity &found, const FileIdentity &identity);

    FileSystem &m_fs;
    qint64 m_writtenNs;
    QHash<int, std::vector<Hidden>> m_hidden; // by folder descriptor
    QHash<int, bool> m_keepsNumbers;          // by folder descriptor
    std::map<std::pair<int, QByteArray>, NestedFolder> m_holders;
    QSet<QByteArray> m_claimed; // descriptor and name of each file settled
};
