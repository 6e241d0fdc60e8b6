#pragma once

#include "models/file_category.h"
#include "models/file_identity.h"

#include <QByteArray>
#include <QString>

// One file of a journaled sort run: what the run found, what became of it and, once the run has
// been undone, what the undo did with it. Names are the file system's bytes.
struct JournalFile
{
    enum class Outcome : quint8
    {
        pending,       // the run meant to move it; what happened is not known yet
        moved,         // at `destination`
        failed,        // left at its name; `reason` says why
        sourceMissing, // gone before its turn came
        notReached,    // the run stopped before its turn came
        inUse,         // left at its name: being written, or a download under way; `reason` says which
        identical,     // the same as the file at `identicalTo`: left at its name
        trashed,       // the same as the file at `identicalTo`: in the Trash, at `destination`
    };

    enum class UndoOutcome : quint8
    {
        none,     // not undone (yet)
        restored, // back in the folder, under `restoredTo`
        vanished, // no longer where the run put it: left alone
        changed,  // changed since the run: left alone
        failed,   // could not be moved back: `undoReason` says why
    };

    QByteArray name; // in the folder, before the run
    FileCategory category = FileCategory::others;
    FileIdentity identity; // as the run found it: a link itself, not what it leads to
    QByteArray linkText;   // a link's own text as the run found it; empty for a file
    Outcome outcome = Outcome::pending;
    // The folder a rule of the user's sent it to, relative to the folder; empty for the category's.
    QByteArray folder;
    QString rule; // the user's rule that placed it; empty for the built-in table
    // How many of the deepest levels of `folder` the run made: the undo removes them once empty.
    quint8 madeLevels = 0;
    // Relative to the folder, e.g. "Pictures/photo_1.jpg"; absolute for a file in the Trash; empty
    // unless moved or trashed.
    QByteArray destination;
    FileIdentity placed;    // the file at the destination: a copy across disks has an identity of its own
    QByteArray identicalTo; // relative to the folder; empty unless identical or trashed
    int error = 0;          // errno of a failure
    QString reason;         // the operating system's message for a failure
    UndoOutcome undo = UndoOutcome::none;
    QByteArray restoredTo; // relative to the folder; empty unless restored
    int undoError = 0;
    QString undoReason;

    // What an undo takes back: a file the run moved, or put in the Trash.
    bool isUndoable() const { return outcome == Outcome::moved || outcome == Outcome::trashed; }
};
