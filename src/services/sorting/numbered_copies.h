#pragma once

#include "models/file_move_operation.h"

#include <QHash>
#include <QList>
#include <QString>

// The files of a plan whose names number another file of the plan, as a second download or a copy
// is named: "report (1).pdf", "report(2).pdf", "report_1.pdf" or "report-1.pdf" beside "report.pdf".
// Whether one is a copy of the other is for their bytes to tell; the names only pair them.
class NumberedCopies
{
public:
    // The name that `name` numbers; empty for any other name.
    static QString plainNameOf(const QString &name);
    // Each numbered entry's position in the plan to its plain entry's.
    static QHash<qsizetype, qsizetype> find(const QList<FileMoveOperation> &plan);
};
