#pragma once

#include "models/file_move_operation.h"
#include "services/files/file_system.h"

#include <QList>

// Marks the entries of a plan that a sort would find the same as another file: as the file at
// their destination or at one of its numbered names, or as the file of the folder whose name they
// number. The run compares them again before it acts: the marks only tell the user beforehand.
class IdenticalPreview
{
public:
    static void mark(FileSystem &fileSystem, QList<FileMoveOperation> &plan);
};
