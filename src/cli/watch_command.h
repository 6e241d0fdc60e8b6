#pragma once

#include "models/identical_action.h"
#include "models/subfolder_options.h"

#include <QCoreApplication>
#include <QString>
#include <qcoro/qcorotask.h>

class StopSignals;

// `tidora watch FOLDER`: sorts the folder as files arrive in it, as an automatic run of the
// scheduler would, until it is stopped; one status line on standard output per run.
class WatchCommand
{
    Q_DECLARE_TR_FUNCTIONS(WatchCommand)

public:
    struct Options
    {
        QString folder;
        // Ends once everything that arrived is sorted and no change waits: how the system's
        // scheduler, which starts it at a change, runs it.
        bool untilIdle = false;
        bool allowSystemFolder = false;   // watches /, /etc, /home, ... all the same
        SubfolderOptions subfolders = {}; // as the command line asks, on top of the rule file's settings
        // What becomes of files the same as the one at their destination.
        IdenticalAction identical = IdenticalAction::keepBoth;
    };

    // Gives the exit status. Interrupted or terminated during a run, it stops the run after the file
    // under way, reports it, and then ends as the signal would have; idle, it ends at once.
    static QCoro::Task<int> run(Options options);

private:
    static QCoro::Task<int> watch(Options options, StopSignals &stopSignals);
};
