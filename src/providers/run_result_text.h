#pragma once

#include <QCoreApplication>
#include <QString>

// The result of a sort run or an undo in words, as the status line says it when the run ends and
// as the history says it of the same run later, so that both read alike.
class RunResultText
{
    Q_DECLARE_TR_FUNCTIONS(RunResultText)

public:
    struct Counts
    {
        qint64 moved = 0;
        qint64 failed = 0;
        qint64 inUse = 0;     // left in place: written to, or downloads under way
        qint64 identical = 0; // the same as another file: left in place
        qint64 trashed = 0;   // the same as another file: put in the Trash
        bool stopped = false; // ended before its plan's end
    };

    static QString ofSort(const Counts &counts);
    static QString ofUndo(qint64 restored, qint64 notRestored);

private:
    static QString withIdentical(const Counts &counts);
};
