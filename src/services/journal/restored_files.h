#pragma once

#include "models/file_move_operation.h"

#include <QHash>
#include <QString>
#include <utility>

class Journal;

// The files that undos put back into one folder. An automatic run leaves them where they are: the
// user took them back out of their category folders, and a timer that sorted them again would undo
// the undo. A run started by hand moves them, as the user has seen its plan.
class RestoredFiles
{
public:
    // Blocks on the journal. Empty where no undo put files back, where there is no journal, or where
    // it cannot be read.
    static RestoredFiles read(Journal &journal, const QString &folder);

    // True while the entry's file is the one an undo put back under its name, unchanged since.
    bool contains(const FileMoveOperation &entry) const;

private:
    QHash<QString, std::pair<qint64, qint64>> m_files; // name: size, modification time
};
