#pragma once

#include "models/identical_action.h"

#include <QString>

// Tidora's own scan and sort, through the state object the window uses, on the calling thread's
// event loop (a QCoreApplication must exist).
class TidoraRuns
{
public:
    struct Timing
    {
        double milliseconds = 0;
        double longestStallMs = 0; // of the event loop, while the operation ran
        int files = 0;             // planned by the scan, or moved by the sort
    };

    // From choosing the folder to the plan being shown. Without `watchStalls` no timer runs, so that
    // a count of system calls holds the scan's own only.
    static Timing scan(const QString &folder, bool watchStalls = true);

    // Plans the folder untimed, then times a real sort (dry run off) of the whole plan. Ends the
    // benchmark when the sort does not report every file sorted.
    static Timing sort(const QString &folder, bool watchStalls = true);

    // The same, doing `action` with files identical to the one at their destination; `files` is
    // the number moved or put in the Trash, and nothing is required of it.
    static Timing sortIdentical(const QString &folder, IdenticalAction action);

    // The same, by the rules in `rulesFile` instead of the user's.
    static Timing sortByRules(const QString &folder, const QString &rulesFile);

    // A real sort whose journal cannot be written, so that it goes on without one: the sort's cost
    // without its journal.
    static Timing sortWithoutJournal(const QString &folder);

    // Sorts the folder untimed, then times the undo of that run. Ends the benchmark when the undo does
    // not restore every file.
    static Timing undo(const QString &folder, bool watchStalls = true);

    // The size of a journal of its own, after one sort of the folder, per file moved.
    static double journalBytesPerFile(const QString &folder, const QString &journalPath);

    // Peak resident size, in bytes, gained over the idle program by planning and then sorting the
    // folder; the idle program holds the state object with no folder chosen.
    static long long peakMemoryGrowth(const QString &folder);
};
