#pragma once

#include "models/file_move_operation.h"
#include "services/files/file_system.h"

#include <QList>

// Marks the entries of a plan that a sort would find the same as another file: as the file at
// their destination or at one of its numbered names, or as the file of the folder whose name they
// number. The run compares them again before it acts: the marks only tell the user beforehand.
// Only the entries that something other than a numbered name awaits are looked at: those of a rule
// that says so, and all others when `chosen`, the run's choice, is not to keep both.
class IdenticalPreview
{
public:
    static void mark(FileSystem &fileSystem, QList<FileMoveOperation> &plan, IdenticalAction chosen);
};
