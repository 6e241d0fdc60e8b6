#pragma once

#include "services/files/file_system.h"

#include <QByteArray>

// A subfolder that a sort run emptied and removed, as the journal keeps it: journaled before its
// removal, so that an undo can make it again as it was.
struct JournalFolder
{
    enum class State : quint8
    {
        removing,  // about to be removed; whether it is gone is not known yet
        removed,   // gone
        kept,      // not removed after all: something came into it, or it could not be
        restoring, // being made again by an undo, which sets its times once its files are back
        restored,  // made again, with its mode and times
    };

    QByteArray path; // relative to the run's folder, "/" between levels
    FileSystem::FolderAttributes attributes;
    State state = State::removing;

    // Whether the run took it away.
    bool wasRemoved() const { return state != State::removing && state != State::kept; }
};
