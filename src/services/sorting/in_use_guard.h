#pragma once

#include "models/file_move_operation.h"
#include "services/files/file_system.h"

#include <QByteArray>
#include <QList>

// Keeps other processes from writing to a file while it is being moved, and tells when one already
// is. One file at a time: hold() before its move, release() after it.
class InUseGuard
{
public:
    enum class Verdict
    {
        free,      // a regular file that nobody writes to, and nobody can start to until release()
        inUse,     // another process has it open for writing
        unchecked, // the system cannot tell for this file: no check was made, nothing is held
        // Held against this machine's writers, on a file system that other machines write to as
        // well (a network or FUSE one), unseen here: as good as unchecked, though held.
        heldHereOnly,
    };

    virtual ~InUseGuard() = default;

    // The files that the next calls of hold() ask for come from this plan of `folder`, in its order,
    // though not every one of them: a guard may check them ahead of their moves, until forget().
    virtual void expect(const OpenFolder &, const QList<FileMoveOperation> &) {}
    // Lets go of everything checked ahead; due before the folder is closed.
    virtual void forget() {}
    virtual Verdict hold(const OpenFolder &folder, const QByteArray &name) = 0;
    // True while held, once a process has asked to write to the file: it waits for release().
    virtual bool writerWaiting() = 0;
    // The held file's last change, as its file system has it now (nanoseconds since the epoch); 0
    // when not known.
    virtual qint64 changedNs() const { return 0; }
    // The held file as it was when it was taken hold of: a move tells by it whether the name still
    // referred to that file when it was moved. Zero when not known.
    virtual FileIdentity heldIdentity() const { return {}; }
    virtual void release() = 0;
};
