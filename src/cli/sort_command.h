#pragma once

#include "models/identical_action.h"
#include "models/run_origin.h"
#include "models/subfolder_options.h"
#include "services/notifications/notice_answer.h"

#include <QCoreApplication>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class ProgressBar;
class SortingProvider;
class StopSignals;

// `tidora sort FOLDER`: the scan and the sort run of the window, through the same provider, with
// the final status text (or one JSON object) on standard output and progress at a terminal.
class SortCommand
{
    Q_DECLARE_TR_FUNCTIONS(SortCommand)

public:
    struct Options
    {
        QString folder;
        bool dryRun = false;
        bool json = false;
        bool wait = true; // for another run of the same folder to end, rather than give up
        RunOrigin origin = RunOrigin::commandLine;
        IdenticalAction identical = IdenticalAction::keepBoth;
        bool allowSystemFolder = false; // sorts /, /etc, /home, ... all the same
        QString rulesFile;              // the user's rule file when empty
        bool explain = false;           // tells for every file the rule that took it, and why
        SubfolderOptions subfolders;    // as the command line asks, on top of the rule file's settings
    };

    // Gives the exit status. Interrupted or terminated during a real run, it stops the run after the
    // file under way, reports as usual, and then ends as the signal would have.
    static QCoro::Task<int> run(Options options);

private:
    // What the user chose on an unattended run's notice, taken up once the run's provider is gone.
    struct Answer
    {
        NoticeAnswer::Choice choice = NoticeAnswer::Choice::none;
        qint64 run = 0;
    };

    static QCoro::Task<int> sort(Options options, StopSignals &stopSignals, Answer &answer);
    static void showProgress(SortingProvider &provider, std::optional<ProgressBar> &bar);
    // Tells on standard error how the run ended when that was not well, and gives the exit status.
    static int reportEnd(const SortingProvider &provider, const QString &folder, bool ranForReal);
    static QCoro::Task<Answer> tellUnattended(const Options &options, const SortingProvider &provider,
                                              const QString &folder, bool ranForReal);
    // Undoes the run, or opens the window at it in the history, as the answer asks; gives the exit
    // status.
    static int takeUp(const Answer &answer, int sortStatus);
    static bool openWindowAt(qint64 run);
};
