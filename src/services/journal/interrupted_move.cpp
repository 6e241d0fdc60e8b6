#include "services/journal/interrupted_move.h"

#include "services/files/file_name_codec.h"
#include "services/files/posix_file_system.h"
#include "services/files/posix_path.h"

#include <cerrno>
#include <cstdlib>

namespace {

// A numbered name is free when taken: gaps in the numbers come only from files removed since,
// so the search ends after this many names in a row that hold nothing.
constexpr int candidateGap = 64;
// File systems stamp times from a clock that may lag the one the intent was stamped with.
constexpr qint64 clockSlackNs = 2'000'000'000;
// A file system keeps times only as finely as it stores them: FAT, to two seconds, rounded down. A
// copy keeps its source's time so, and a file the batch made or renamed may seem older than it.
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
    // A file of a subfolder keeps its folder: "Trip/img_1.jpg".
    const QStringView folder = QStringView(wanted).first(wanted.lastIndexOf(u'/') + 1);
    return FileNameCodec::encode(folder.toString() + PosixPath::baseNameWithoutExtension(wanted).toString() +
                                 u'_' + QString::number(n) + PosixPath::extension(wanted).toString());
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
        if (!FileSystem::isHiddenCopy(entry.name) && !FileSystem::isTakenAside(entry.name))
            continue;
        if (const std::optional<Found> file = this->find(folder, entry.name))
            found.push_back({entry.name, *file});
    }
    return found;
}

const OpenFolder &InterruptedMove::holderOf(const OpenFolder &from, const QByteArray &name)
{
    const QByteArray folder = NestedFolder::folderOf(name);
    if (folder.isEmpty())
        return from;
    auto found = m_holders.find({from.fd, folder});
    if (found == m_holders.end()) {
        found = m_holders.emplace(std::pair(from.fd, folder), NestedFolder(m_fs)).first;
        found->second.open(from, folder);
    }
    // Not there: an empty listing, and so no file taken aside.
    return found->second.folder();
}

bool InterruptedMove::acrossFileSystems(const OpenFolder &from, const OpenFolder &to)
{
    const FileSystem::Status source = m_fs.linkStatus(from, ".");
    const FileSystem::Status destination = m_fs.linkStatus(to, ".");
    // Not known: a file of the user's is not taken for a copy, which the move would remove.
    return source.error == 0 && destination.error == 0 &&
           source.identity.device != destination.identity.device;
}

bool InterruptedMove::madeByBatch(const FileIdentity &identity) const
{
    return identity.changedNs >= m_writtenNs - clockSlackNs - coarsestTimeNs;
}

bool InterruptedMove::stampedByRename(const Found &there, const FileIdentity &identity) const
{
    // A rename over a placeholder stamps the file where the file system does so (FAT through FUSE),
    // and the move gives the file its time back right after: cut short in between, the file has its
    // size, and a time of this batch in place of its own.
    return there.identity.size == identity.size && there.identity.modifiedNs != identity.modifiedNs &&
           madeByBatch(there.link) &&
           there.identity.modifiedNs >= m_writtenNs - clockSlackNs - coarsestTimeNs;
}

void InterruptedMove::restoreTime(const OpenFolder &folder, Place &place, const Found &there,
                                  const FileIdentity &identity)
{
    // Asked of the file system itself, whatever the status above showed: through FUSE, one taken
    // right after the rename may still show the time from before it.
    if (m_fs.restoreModifiedTime(folder, place.name, there.identity, identity.modifiedNs) != 0)
        return;
    if (const std::optional<Found> restored = find(folder, place.name))
        place.identity = restored->identity;
}

bool InterruptedMove::isTheFile(const OpenFolder &folder, const FileIdentity &found,
                                const FileIdentity &identity)
{
    if (!found.sameFile(identity))
        return false;
    const auto known = m_keepsNumbers.constFind(folder.fd);
    const bool keepsNumbers =
        known != m_keepsNumbers.cend()
            ? *known
            : *m_keepsNumbers.insert(folder.fd, PosixFileSystem::keepsFileNumbers(folder));
    // Where numbers are given anew, the number the file had may be another file's now: a move keeps
    // the size, which another file seldom shares as well (and never its name, size and time).
    return keepsNumbers || found.size == identity.size;
}

bool InterruptedMove::takenAside(const OpenFolder &folder, const Hidden &aside, const FileIdentity &identity)
{
    if (isTheFile(folder, aside.found.identity, identity))
        return true;
    // Renumbered, as any file on FAT may be: the file kept its size under the hidden name, and its
    // time too, unless the rename stamped it then (FAT through FUSE does), during this batch.
    return FileSystem::isTakenAside(aside.name) && aside.found.identity.size == identity.size &&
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
    const bool atSource = source && isTheFile(from, source->identity, identity);
    // FAT numbers a file anew whenever the system has let go of it (the kernel's driver and FUSE
    // alike, and at every mount): at its own name, its size and time still tell the file.
    const bool seemsAtSource = source && !atSource && sameContent(source->identity, identity);

    // Its name at the destination: the file itself after a rename, or its copy after a copy.
    std::optional<Place> placed;
    std::optional<std::pair<QByteArray, Found>> stamped;
    bool isCopy = false;
    const QString wantedText = FileNameCodec::decode(wanted);
    const OpenFolder &sourceFolder = holderOf(from, name);
    const bool mayBeCopy = to && acrossFileSystems(sourceFolder.fd >= 0 ? sourceFolder : from, *to);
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
        const bool isIt = isTheFile(*to, there->identity, identity);
        if ((heldForIt || linkCutShort) && !isIt) {
            if (heldForIt)
                m_fs.removeOwnFile(*to, name, there->link);
            else
                m_fs.removeIfUnchanged(*to, name, there->link);
            continue;
        }
        if (isIt) {
            placed = Place{Where::destination, name, there->identity};
            restoreTime(*to, *placed, *there, identity);
            break;
        }
        // A link made anew by the batch, with the times of the one it replaces.
        if (link && there->isLink && madeByBatch(there->link) &&
            there->link.modifiedNs == identity.modifiedNs) {
            placed = Place{Where::destination, name, there->identity};
            isCopy = true;
            break;
        }
        if (mayBeCopy && copiedContent(there->identity, identity) && mayBeBatchCopy(there->link)) {
            placed = Place{Where::destination, name, there->identity};
            isCopy = true;
            break;
        }
        // Or named with the stamp its rename gave it, cut short before the copy got its time back.
        if (mayBeCopy && stampedByRename(*there, identity)) {
            placed = Place{Where::destination, name, there->identity};
            restoreTime(*to, *placed, *there, identity);
            isCopy = true;
            break;
        }
        // Renamed, and numbered anew since: gone from its own name, here with its size and time.
        if (!source && sameContent(there->identity, identity)) {
            placed = Place{Where::destination, name, there->identity};
            break;
        }
        // Or with the time the rename gave it, which a file put there just before the batch may
        // seem to have as well: the move took the first free name, so the last such one is it.
        if (!source && stampedByRename(*there, identity))
            stamped = std::make_pair(name, *there);
    }
    if (!placed && stamped) {
        placed = Place{Where::destination, stamped->first, stamped->second.identity};
        restoreTime(*to, *placed, stamped->second, identity);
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
        const OpenFolder &holder = holderOf(from, name);
        for (const Hidden &aside : hidden(holder)) {
            if (takenAside(holder, aside, identity))
                m_fs.removeOwnFile(holder, aside.name, aside.found.link);
        }
        return *placed;
    }
    if (atSource || seemsAtSource)
        return Place{Where::source, {}, source->identity};
    // Taken aside to be removed after a copy that never got its name: put back, under a numbered
    // name when another file has taken its own since. Failing all else, a hidden source of the
    // file's size is taken for it: no file of the user's stays under a hidden name.
    const OpenFolder &holder = holderOf(from, name);
    const std::vector<Hidden> &asides = hidden(holder);
    auto aside = std::find_if(asides.begin(), asides.end(),
                              [&](const Hidden &h) { return takenAside(holder, h, identity); });
    if (aside == asides.end())
        aside = std::find_if(asides.begin(), asides.end(), [&](const Hidden &h) {
            return FileSystem::isTakenAside(h.name) && h.found.identity.size == identity.size;
        });
    if (aside != asides.end()) {
        const QString nameText = FileNameCodec::decode(name);
        for (int n = 0; n < candidateGap; ++n) {
            const QByteArray back = candidate(nameText, n);
            const int error = m_fs.renameNoReplace(holder, aside->name, from, back);
            if (error == 0)
                return Place{Where::source, n == 0 ? QByteArray() : back, aside->found.identity};
            if (error != EEXIST)
                break;
        }
    }
    return Place{};
}

void InterruptedMove::sweep(const OpenFolder &folder)
{
    for (const Hidden &entry : hidden(folder)) {
        if (FileSystem::isHiddenCopy(entry.name) && mayBeBatchCopy(entry.found.link))
            m_fs.removeOwnFile(folder, entry.name, entry.found.link);
    }
    m_hidden.remove(folder.fd);
}
