#include "services/journal/interrupted_move.h"

#include "services/files/file_name_codec.h"
#include "services/files/posix_path.h"

#include <cerrno>
#include <cstdlib>

namespace {

// A numbered name is free when taken: gaps in the numbers come only from files removed since,
// so the search ends after this many names in a row that hold nothing.
constexpr int candidateGap = 64;
// File systems stamp times from a clock that may lag the one the intent was stamped with.
constexpr qint64 clockSlackNs = 2'000'000'000;
// A copy on another file system keeps its source's modification time only as finely as that file
// system stores times: FAT stores it to two seconds.
constexpr qint64 coarsestTimeNs = 2'000'000'000;

QByteArray claimKey(const OpenFolder &folder, const QByteArray &name)
{
    return QByteArray::number(folder.fd) + '/' + name;
}

// The same names, in the same order, as the mover gives a file whose wanted name is taken.
QByteArray candidate(const QString &wanted, int n)
{
    if (n == 0)
        return FileNameCodec::encode(wanted);
    return FileNameCodec::encode(PosixPath::baseNameWithoutExtension(wanted).toString() + u'_' +
                                 QString::number(n) + PosixPath::extension(wanted).toString());
}

bool sameContent(const FileIdentity &a, const FileIdentity &b)
{
    return a.size == b.size && a.modifiedNs == b.modifiedNs;
}

bool copiedContent(const FileIdentity &copy, const FileIdentity &source)
{
    return copy.size == source.size && std::llabs(copy.modifiedNs - source.modifiedNs) < coarsestTimeNs;
}

} // namespace

std::optional<InterruptedMove::Found> InterruptedMove::find(const OpenFolder &folder, const QByteArray &name)
{
    const FileSystem::Status link = m_fs.linkStatus(folder, name);
    if (link.error != 0 || link.kind == FileSystem::Kind::directory)
        return std::nullopt;
    return Found{link.identity, link.identity, FileSystem::isPlaceholder(link),
                 link.kind == FileSystem::Kind::link};
}

const std::vector<InterruptedMove::Hidden> &InterruptedMove::hidden(const OpenFolder &folder)
{
    const auto known = m_hidden.constFind(folder.fd);
    if (known != m_hidden.cend())
        return *known;
    std::vector<Hidden> &found = m_hidden[folder.fd];
    std::vector<FileSystem::Entry> entries;
    if (m_fs.list(folder, entries) != 0)
        return found;
    for (const FileSystem::Entry &entry : entries) {
        if (!entry.name.startsWith(".tidora-"))
            continue;
        if (const std::optional<Found> file = this->find(folder, entry.name))
            found.push_back({entry.name, *file});
    }
    return found;
}

bool InterruptedMove::madeByBatch(const FileIdentity &identity) const
{
    return identity.changedNs >= m_writtenNs - clockSlackNs;
}

bool InterruptedMove::takenAside(const Hidden &aside, const FileIdentity &identity) const
{
    if (aside.found.identity.sameFile(identity))
        return true;
    // Renumbered, as any file on FAT may be: the file kept its size under the hidden name, and its
    // time too, unless the rename stamped it then (FAT through FUSE does), during this batch.
    return aside.name.endsWith(".moved") && aside.found.identity.size == identity.size &&
           (aside.found.identity.modifiedNs == identity.modifiedNs || madeByBatch(aside.found.link));
}

bool InterruptedMove::mayBeBatchCopy(const FileIdentity &identity) const
{
    // A file system that keeps no change time shows the modification time in its place (FAT through
    // FUSE, for one): there, only the name, the size and the time are left to tell a copy by.
    return madeByBatch(identity) || identity.changedNs == identity.modifiedNs;
}

InterruptedMove::Place InterruptedMove::settle(const OpenFolder &from, const QByteArray &name,
                                               const FileIdentity &identity, const OpenFolder *to,
                                               const QByteArray &wanted, bool link)
{
    const std::optional<Found> source = find(from, name);
    const bool atSource = source && source->identity.sameFile(identity);
    // FAT numbers a file anew whenever the system has let go of it (the kernel's driver and FUSE
    // alike, and at every mount): at its own name, its size and time still tell the file.
    const bool seemsAtSource = source && !atSource && sameContent(source->identity, identity);

    // Its name at the destination: the file itself after a rename, or its copy after a copy.
    std::optional<Place> placed;
    bool isCopy = false;
    const QString wantedText = FileNameCodec::decode(wanted);
    for (int n = 0, misses = 0; to && misses < candidateGap; ++n) {
        const QByteArray name = candidate(wantedText, n);
        const std::optional<Found> there = find(*to, name);
        if (!there) {
            ++misses;
            continue;
        }
        misses = 0;
        if (m_claimed.contains(claimKey(*to, name)))
            continue;
        // The name a move held for the file, which the kill kept it from taking; the kill may
        // have come before the empty file was stamped as such.
        const bool heldForIt = there->placeholder || ((atSource || seemsAtSource) && there->link.size == 0 &&
                                                      madeByBatch(there->link));
        // A link the move began to make anew, cut short before it got the old one's times.
        const bool linkCutShort = link && atSource && there->isLink && madeByBatch(there->link) &&
                                  there->link.modifiedNs != identity.modifiedNs;
        if ((heldForIt || linkCutShort) && !there->identity.sameFile(identity)) {
            m_fs.removeIfUnchanged(*to, name, there->link);
            continue;
        }
        if (there->identity.sameFile(identity)) {
            placed = Place{Where::destination, name, there->identity};
            break;
        }
        // A link made anew by the batch, with the times of the one it replaces.
        if (link && there->isLink && madeByBatch(there->link) &&
            there->link.modifiedNs == identity.modifiedNs) {
            placed = Place{Where::destination, name, there->identity};
            isCopy = true;
            break;
        }
        if (there->identity.device != identity.device && copiedContent(there->identity, identity) &&
            mayBeBatchCopy(there->link)) {
            placed = Place{Where::destination, name, there->identity};
            isCopy = true;
            break;
        }
        // Renamed, and numbered anew since: gone from its own name, here with its size and time.
        if (!source && sameContent(there->identity, identity)) {
            placed = Place{Where::destination, name, there->identity};
            break;
        }
    }

    if (placed) {
        m_claimed.insert(claimKey(*to, placed->name));
        if (atSource) {
            // Both names hold the file: a link made before its source's name went, or a whole copy
            // whose source was not yet removed. The move is finished, unless the source changed.
            if (!isCopy || sameContent(source->identity, identity)) {
                if (m_fs.removeIfUnchanged(from, name, source->link) == 0)
                    return *placed;
            }
            if (isCopy)
                m_fs.removeIfUnchanged(*to, placed->name, placed->identity);
            m_claimed.remove(claimKey(*to, placed->name));
            return Place{Where::source, {}, source->identity};
        }
        if (seemsAtSource) {
            // Known by its size and time only, the source is not removed on that word: a copy of it
            // goes instead, and the next run moves the file again. A file renamed away is not at
            // its old name as well: what is there is another.
            if (!isCopy)
                return *placed;
            m_fs.removeIfUnchanged(*to, placed->name, placed->identity);
            m_claimed.remove(claimKey(*to, placed->name));
            return Place{Where::source, {}, source->identity};
        }
        // The source may have been taken aside to be removed: the copy is the file now.
        for (const Hidden &aside : hidden(from)) {
            if (takenAside(aside, identity))
                m_fs.removeIfUnchanged(from, aside.name, aside.found.link);
        }
        return *placed;
    }
    if (atSource || seemsAtSource)
        return Place{Where::source, {}, source->identity};
    // Taken aside to be removed after a copy that never got its name: put back.
    for (const Hidden &aside : hidden(from)) {
        if (takenAside(aside, identity) && m_fs.renameNoReplace(from, aside.name, from, name) == 0)
            return Place{Where::source, {}, aside.found.identity};
    }
    return Place{};
}

void InterruptedMove::sweep(const OpenFolder &folder)
{
    for (const Hidden &entry : hidden(folder)) {
        if (entry.name.endsWith(".part") && mayBeBatchCopy(entry.found.link))
            m_fs.removeIfUnchanged(folder, entry.name, entry.found.link);
    }
    m_hidden.remove(folder.fd);
}
