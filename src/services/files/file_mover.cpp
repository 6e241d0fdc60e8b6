#include "services/files/file_mover.h"

#include "services/files/file_name_codec.h"
#include "services/files/file_system_error.h"
#include "services/files/nested_folder.h"
#include "services/files/posix_path.h"

#include <cerrno>

// The names a file may take, in order: its own, then stem_1.ext, stem_2.ext, ...
class FileMover::Candidates
{
public:
    Candidates(const QByteArray &wanted, const QString &wantedText)
        : m_current(wanted)
        , m_wantedText(wantedText)
    {}

    const QByteArray &current() const { return m_current; }
    const QString &wantedText() const { return m_wantedText; }

    void advance()
    {
        // Split at the first taken name only: most files never need a number.
        if (m_n++ == 0) {
            // A name in a subfolder ("Trip/img.jpg", as an undo puts one back) keeps its folder.
            m_stem = QStringView(m_wantedText).first(m_wantedText.lastIndexOf(u'/') + 1).toString() +
                     PosixPath::baseNameWithoutExtension(m_wantedText).toString();
            m_extension = PosixPath::extension(m_wantedText).toString();
        }
        m_current = FileNameCodec::encode(m_stem + u'_' + QString::number(m_n) + m_extension);
    }

private:
    QByteArray m_current;
    const QString &m_wantedText;
    QString m_stem;
    QString m_extension;
    int m_n = 0;
};

namespace {

using Outcome = FileMover::Outcome;
using Result = FileMover::Result;
using Kind = FileSystem::Kind;

// ESTALE is how the file-system calls tell that a file changed while it was being moved.
Result failed(int error)
{
    return {Outcome::failed,
            {},
            error,
            error == ESTALE ? FileMover::changedWhileMoved() : FileSystemError::systemMessage(error),
            {}};
}

Result missing(int error)
{
    return {Outcome::sourceMissing, {}, error, FileSystemError::systemMessage(error), {}};
}

// A pipe, a socket or a device has taken the planned file's name: nothing of it is touched.
Result notRegularFile()
{
    return {Outcome::sourceMissing, {}, EINVAL, FileMover::tr("not a regular file"), {}};
}

Result stop(const OpenFolder &folder, const QByteArray &name, int error)
{
    return {Outcome::stop,
            {},
            error,
            FileSystemError::check(PosixPath::join(folder.path, FileNameCodec::decode(name)), error),
            {}};
}

// Closes what a move opened on every way out of it.
class OpenSource
{
public:
    explicit OpenSource(FileSystem &fs)
        : m_fs(fs)
    {}
    ~OpenSource() { m_fs.closeSource(file); }
    OpenSource(const OpenSource &) = delete;
    OpenSource &operator=(const OpenSource &) = delete;

    FileSystem::SourceFile file;

private:
    FileSystem &m_fs;
};

class OpenCopy
{
public:
    OpenCopy(FileSystem &fs, const OpenFolder &to)
        : m_fs(fs)
        , m_to(to)
    {}
    ~OpenCopy() { m_fs.closeCopy(copy, m_to); }
    OpenCopy(const OpenCopy &) = delete;
    OpenCopy &operator=(const OpenCopy &) = delete;

    FileSystem::Copy copy;

private:
    FileSystem &m_fs;
    const OpenFolder &m_to;
};

} // namespace

std::optional<Result> FileMover::check(const OpenFolder &from, const QByteArray &name,
                                       FileSystem::Status &found)
{
    found = m_fs.linkStatus(from, name);
    if (found.error == ENOENT || found.error == ENOTDIR)
        return missing(found.error);
    if (found.error != 0)
        return stop(from, name, found.error);
    switch (found.kind) {
    case Kind::file:
        return std::nullopt;
    case Kind::link: {
        // A link counts as the file it leads to, as the scan saw it; the link itself is what moves.
        const FileSystem::Status target = m_fs.status(from, name);
        if (target.isFile())
            return std::nullopt;
        return missing(target.error != 0 ? target.error : target.isDirectory() ? EISDIR : EINVAL);
    }
    case Kind::directory:
        return missing(EISDIR);
    case Kind::other:
        break;
    }
    return notRegularFile();
}

Result FileMover::move(const OpenFolder &from, const QByteArray &name, const FileSystem::Status &found,
                       const OpenFolder &to, const QByteArray &wanted, const QString &wantedText,
                       const FileIdentity &held, bool findIdentical)
{
    if (found.kind == Kind::link) {
        QByteArray text;
        if (const int error = m_fs.readLink(from, name, text))
            return error == ENOENT || error == EINVAL ? missing(error) : failed(error);
        return moveLink(from, name, found, to, wanted, wantedText, text);
    }
    // The exclusive rename is the probe: it fails with EEXIST, changing nothing, exactly when the
    // name is taken, so a free name costs no extra call and no file can slip in between.
    Candidates candidates(wanted, wantedText);
    for (;;) {
        const QByteArray &candidate = candidates.current();
        const int error = m_fs.renameNoReplace(from, name, to, candidate);
        if (error == 0) {
            // A rename moves whatever holds the name at that instant. Should that no longer be what
            // was checked (a folder put in the file's place, or a file other than the one held), it
            // goes straight back.
            const FileSystem::Status moved = m_fs.linkStatus(to, candidate);
            if (moved.error == 0 && moved.kind != found.kind) {
                m_fs.renameNoReplace(to, candidate, from, name);
                return moved.kind == Kind::directory ? missing(EISDIR) : notRegularFile();
            }
            if (moved.error == 0 && held.inode != 0 && !moved.identity.sameFile(held)) {
                m_fs.renameNoReplace(to, candidate, from, name);
                return failed(ESTALE);
            }
            return {Outcome::moved, candidate, 0, {}, {}};
        }
        if (error == EXDEV)
            return copyAcross(from, name, to, candidates, held, findIdentical);
        if (error == ENOENT) {
            if (!m_fs.entryExists(from, name))
                return missing(ENOENT);
            return {Outcome::destinationMissing, {}, ENOENT, FileSystemError::systemMessage(ENOENT), {}};
        }
        // Any other refusal (a read-only folder, an immutable file, a name too long for its number)
        // would refuse a copy and its removal just the same, so nothing is copied.
        if (error != EEXIST)
            return failed(error);
        if (findIdentical && found.kind == Kind::file) {
            if (std::optional<Result> same = identicalAt(from, name, to, candidate, held))
                return *same;
        }
        if (std::optional<Result> end = taken(to, candidate))
            return *end;
        candidates.advance();
    }
}

std::optional<Result> FileMover::identicalAt(const OpenFolder &from, const QByteArray &name,
                                             const OpenFolder &to, const QByteArray &candidate,
                                             const FileIdentity &held)
{
    auto comparison =
        std::make_shared<IdenticalFiles::Comparison>(IdenticalFiles::compare(from, name, to, candidate));
    // An empty file says what it says by its name alone; and only the file held may be judged.
    if (!comparison->identical() || comparison->first().size == 0 ||
        (held.inode != 0 && !comparison->first().sameFile(held)))
        return std::nullopt;
    return Result{Outcome::identical, candidate, 0, {}, {}, std::move(comparison)};
}

std::optional<Result> FileMover::taken(const OpenFolder &to, const QByteArray &candidate)
{
    const FileSystem::Status status = m_fs.status(to, candidate);
    if (status.isDirectory())
        return failed(EISDIR); // neither a rename nor a copy may go over a folder
    if (status.error != 0 && status.error != ENOENT && !m_fs.entryExists(to, candidate))
        return stop(to, candidate, status.error);
    return std::nullopt;
}

Result FileMover::copyAcross(const OpenFolder &from, const QByteArray &name, const OpenFolder &to,
                             Candidates &candidates, const FileIdentity &held, bool findIdentical)
{
    if (name.contains('/') || candidates.current().contains('/'))
        return copyBetweenSubfolders(from, name, to, candidates, held, findIdentical);
    OpenSource source(m_fs);
    int error = m_fs.openSource(from, name, source.file);
    if (error == ENOENT || error == ELOOP)
        return missing(error);
    if (error != 0)
        return failed(error);
    if (source.file.status.kind != Kind::file)
        return notRegularFile();
    if (held.inode != 0 && !source.file.status.identity.sameFile(held))
        return failed(ESTALE);
    // A source that could not be removed afterwards would be copied in vain, on every run.
    if ((error = m_fs.checkRemovable(from, source.file)) != 0)
        return failed(error);
    // A writer already waiting for the file would have the copy thrown away once it was made.
    if (m_sourceWanted && m_sourceWanted())
        return failed(EBUSY);

    OpenCopy copy(m_fs, to);
    if ((error = m_fs.writeCopy(source.file, to, copy.copy)) != 0)
        return failed(error);
    for (;;) {
        const QByteArray &candidate = candidates.current();
        error = m_fs.nameCopy(copy.copy, to, candidate);
        if (error == 0)
            break;
        if (error != EEXIST)
            return failed(error);
        // The copy made goes with the move: it is never named.
        if (findIdentical) {
            if (std::optional<Result> same = identicalAt(from, name, to, candidate, held))
                return *same;
        }
        if (std::optional<Result> end = taken(to, candidate))
            return *end;
        candidates.advance();
    }
    return removeSource(from, name, source.file.status.identity, to, copy.copy.name, copy.copy.identity);
}

Result FileMover::copyBetweenSubfolders(const OpenFolder &from, const QByteArray &name, const OpenFolder &to,
                                        Candidates &candidates, const FileIdentity &held, bool findIdentical)
{
    // The copy is written, and the source taken aside, in the folders that hold the names: a rename
    // between one of them and the folder above could cross file systems too.
    NestedFolder source(m_fs);
    const QByteArray sourceFolder = NestedFolder::folderOf(name);
    if (const int error = sourceFolder.isEmpty() ? 0 : source.open(from, sourceFolder))
        return error == ENOENT || error == ENOTDIR ? missing(error) : failed(error);
    NestedFolder destination(m_fs);
    const QByteArray destinationFolder = NestedFolder::folderOf(candidates.current());
    if (const int error = destinationFolder.isEmpty() ? 0 : destination.open(to, destinationFolder))
        return failed(error);
    const QString wantedText = candidates.wantedText().mid(candidates.wantedText().lastIndexOf(u'/') + 1);
    Candidates inFolder(NestedFolder::nameOf(candidates.current()), wantedText);
    Result result =
        copyAcross(sourceFolder.isEmpty() ? from : source.folder(), NestedFolder::nameOf(name),
                   destinationFolder.isEmpty() ? to : destination.folder(), inFolder, held, findIdentical);
    if (!result.name.isEmpty() && !destinationFolder.isEmpty())
        result.name = destinationFolder + '/' + result.name;
    return result;
}

Result FileMover::moveLink(const OpenFolder &from, const QByteArray &name, const FileSystem::Status &found,
                           const OpenFolder &to, const QByteArray &wanted, const QString &wantedText,
                           const QByteArray &text)
{
    // A link is made anew in its place, on the same file system or another alike: its text may
    // have to change, and a rename would move whatever held the name, not necessarily this link.
    Candidates candidates(wanted, wantedText);
    for (;;) {
        const QByteArray &candidate = candidates.current();
        const int error = m_fs.copyLink(from, name, to, candidate, text);
        if (error == 0)
            break;
        if (error == ENOENT) {
            if (!m_fs.entryExists(from, name))
                return missing(ENOENT);
            return {Outcome::destinationMissing, {}, ENOENT, FileSystemError::systemMessage(ENOENT), {}};
        }
        if (error != EEXIST)
            return failed(error);
        if (std::optional<Result> end = taken(to, candidate))
            return *end;
        candidates.advance();
    }
    const QByteArray &copyName = candidates.current();
    const FileSystem::Status copy = m_fs.linkStatus(to, copyName);
    Result result = removeSource(from, name, found.identity, to, copyName, copy.identity);
    if (result.outcome == Outcome::moved)
        result.placed = copy.identity;
    return result;
}

Result FileMover::removeSource(const OpenFolder &from, const QByteArray &name, const FileIdentity &copied,
                               const OpenFolder &to, const QByteArray &copyName, const FileIdentity &copy)
{
    // The copy's name must survive a crash before the source may go.
    int error = m_fs.syncFolder(to);
    if (error == 0) {
        error = m_fs.removeIfUnchanged(from, name, copied, m_sourceWanted);
        // Gone by other hands since: the copy is all that is left of the file, and stays.
        if (error == 0 || error == ENOENT)
            return {Outcome::moved, copyName, 0, {}, {}};
    }
    // The source stays, so the copy goes: the file is not left twice, and each later run does not add
    // one more copy.
    m_fs.removeIfUnchanged(to, copyName, copy);
    return failed(error);
}
