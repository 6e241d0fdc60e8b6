#pragma once

#include "services/journal/undo_job.h"

#include <QCoreApplication>
#include <QString>
#include <optional>

// `tidora undo [RUN-ID]`: takes a journaled sort run back, the last one unless told which, with the
// window's texts, progress at a terminal and the final status text (or one JSON object).
class UndoCommand
{
    Q_DECLARE_TR_FUNCTIONS(UndoCommand)

public:
    struct Options
    {
        std::optional<qint64> run; // the newest run of the journal when none
        bool json = false;
        bool wait = true;    // for a sort run of the same folder to end, rather than give up
        QString journalPath; // the user's journal when empty
        QString lockFolder;  // the user's runtime folder when empty
    };

    // Gives the exit status.
    static int run(const Options &options);

private:
    // Tells what the undo did, as its status text or its object, and gives the exit status.
    static int report(const Options &options, Journal &journal, const JournalRun &run,
                      const UndoJob::Progress &progress, const std::optional<QString> &error);
};
