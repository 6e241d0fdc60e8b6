#pragma once

#include "services/files/file_system.h"
#include "services/files/identical_files.h"

#include <QCoreApplication>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Moves one file from a folder into another without ever writing over a file, losing a file, or
// leaving a part of one behind: a rename where the two folders share a file system, else a copy that
// becomes visible only when complete and durable, after which the source is removed only while it
// is still the file that was copied.
class FileMover
{
    Q_DECLARE_TR_FUNCTIONS(FileMover)

public:
    enum class Outcome
    {
        moved,
        sourceMissing,      // no file to move under the name any more
        failed,             // the file stays where it was
        destinationMissing, // the destination folder has gone from its file system
        stop,               // a check failed in a way that no later file would escape
        identical,          // the file at `name` in the destination holds the same bytes: not moved
    };

    struct Result
    {
        Outcome outcome = Outcome::failed;
        QByteArray name;     // the name the file got in the destination; empty unless moved
        int error = 0;       // the errno of a failure, or 0
        QString reason;      // for the user: why the file was not moved, or why the run must stop
        FileIdentity placed; // a moved link: the new one, made in the destination
        // Of an identical file: both files, held open for the check before acting on the verdict.
        std::shared_ptr<const IdenticalFiles::Comparison> comparison = nullptr;
    };

    // `sourceWanted`, when given, is asked before a copy is begun, and once it is complete with the
    // source under a hidden name, just before the source is removed: true when another process
    // waits to write to the source, which then stays under its name, and the copy goes.
    explicit FileMover(FileSystem &fileSystem, std::function<bool()> sourceWanted = {})
        : m_fs(fileSystem)
        , m_sourceWanted(std::move(sourceWanted))
    {}

    // Looks at `name` in `from`: gives a result when there is no file to move, none when there is, and
    // then what was found (a file, or a link that leads to one) in `found`.
    std::optional<Result> check(const OpenFolder &from, const QByteArray &name, FileSystem::Status &found);

    // Moves the file `check` found into `to`, under `wanted` (the name as bytes; `wantedText` the
    // same as text) or, when that is taken, the first free of stem_1.ext, stem_2.ext, ... `held`,
    // when known, is the file held against writers for the move: another file that has taken the
    // name since is not moved. With `findIdentical`, a taken name is compared with the file: a
    // regular file of at least one byte that is the same as the one there is not moved.
    // A link is moved as by moveLink, with its text as it is.
    Result move(const OpenFolder &from, const QByteArray &name, const FileSystem::Status &found,
                const OpenFolder &to, const QByteArray &wanted, const QString &wantedText,
                const FileIdentity &held = {}, bool findIdentical = false);

    // Moves the link `check` found into `to` as a new link with `text`, under `wanted` or the first
    // free numbered name, and removes the old one while it is unchanged.
    Result moveLink(const OpenFolder &from, const QByteArray &name, const FileSystem::Status &found,
                    const OpenFolder &to, const QByteArray &wanted, const QString &wantedText,
                    const QByteArray &text);

    // The reason given for a file that changed while it was copied.
    static QString changedWhileMoved() { return tr("changed while being moved"); }

private:
    class Candidates;

    Result copyAcross(const OpenFolder &from, const QByteArray &name, const OpenFolder &to,
                      Candidates &candidates, const FileIdentity &held, bool findIdentical);
    // copyAcross for a name with "/" on either side ("Trip/img.jpg"), in the folders that hold them.
    Result copyBetweenSubfolders(const OpenFolder &from, const QByteArray &name, const OpenFolder &to,
                                 Candidates &candidates, const FileIdentity &held, bool findIdentical);
    // The result that ends the move when the file at `candidate` is the same as the one at `name`.
    static std::optional<Result> identicalAt(const OpenFolder &from, const QByteArray &name,
                                             const OpenFolder &to, const QByteArray &candidate,
                                             const FileIdentity &held);
    // After a name was found taken: none to try the next one, or the result that ends the move.
    std::optional<Result> taken(const OpenFolder &to, const QByteArray &candidate);
    // Removes the source once its copy is durable, or the copy when the source changed meanwhile.
    Result removeSource(const OpenFolder &from, const QByteArray &name, const FileIdentity &copied,
                        const OpenFolder &to, const QByteArray &copyName, const FileIdentity &copy);

    FileSystem &m_fs;
    std::function<bool()> m_sourceWanted;
};
