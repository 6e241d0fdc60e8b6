#pragma once

#include <QCoreApplication>

// `tidora history`: the journal's sort runs, newest first, one line each or one JSON object.
class HistoryCommand
{
    Q_DECLARE_TR_FUNCTIONS(HistoryCommand)

public:
    struct Options
    {
        bool json = false;
        int limit = 20;
        QString journalPath; // the user's journal when empty
    };

    // Gives the exit status.
    static int run(const Options &options);
};
