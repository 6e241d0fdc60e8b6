#pragma once

#include "models/file_category.h"
#include "models/run_origin.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One journaled sort run as the history lists it.
struct JournalRun
{
    enum class State : quint8
    {
        running,     // under way, or its program ended without finishing it
        finished,    // walked its whole plan
        stopped,     // stopped by an error: `stopError`
        interrupted, // its program ended during the run; the next start accounted for every file
    };

    enum class UndoState : quint8
    {
        none,
        running, // under way, or its program ended during it: the next start or undo finishes it
        finished,
    };

    struct CategoryCount
    {
        FileCategory category = FileCategory::others;
        qint64 moved = 0;
        qint64 failed = 0;
        qint64 inUse = 0;
        qint64 identical = 0; // the same as another file: left in place
        qint64 trashed = 0;   // the same as another file: put in the Trash
    };

    qint64 id = 0;
    QString folder;
    RunOrigin origin = RunOrigin::windowButton;
    QDateTime started;
    QDateTime ended; // invalid while running
    State state = State::running;
    qint64 total = 0;
    qint64 moved = 0;
    qint64 failed = 0;
    qint64 inUse = 0;                // left in place: another program writes to them, or downloads under way
    qint64 identical = 0;            // the same as another file: left in place
    qint64 trashed = 0;              // the same as another file: put in the Trash
    QList<CategoryCount> categories; // in the categories' order, only those with a file
    QString stopError;
    quint8 createdFolders = 0; // the category folders the run made, one bit per category
    QString owner;             // the lock of the program that runs its sort or undo
    // False when the journal could not be written to the end of the run: files of the batches it
    // lacks are not known to it and are not undone.
    bool complete = true;
    UndoState undoState = UndoState::none;
    QDateTime undoStarted;
    QDateTime undoEnded; // invalid unless the undo finished
    qint64 restored = 0;
    qint64 notRestored = 0;
    qint64 removedFolders = 0; // the subfolders it emptied and removed

    bool isAutomatic() const
    {
        return origin == RunOrigin::windowAutomatic || origin == RunOrigin::unattended;
    }
    bool isUndone() const { return undoState == UndoState::finished; }
};
