#pragma once

#include "services/files/file_system.h"

#include <QByteArray>

// Keeps other processes from writing to a file while it is being moved, and tells when one already
// is. One file at a time: hold() before its move, release() after it.
class InUseGuard
{
public:
    enum class Verdict
    {
        free,      // nobody writes to it, and nobody can start to until release()
        inUse,     // another process has it open for writing
        unchecked, // the system cannot tell for this file: no check was made, nothing is held
    };

    virtual ~InUseGuard() = default;

    virtual Verdict hold(const OpenFolder &folder, const QByteArray &name) = 0;
    // True while held, once a process has asked to write to the file: it waits for release().
    virtual bool writerWaiting() = 0;
    virtual void release() = 0;
};
