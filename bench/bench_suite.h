#pragma once

#include "figure_table.h"

#include <functional>
#include <string>
#include <vector>

class FolderGenerator;

// Runs every figure for every folder size, Tidora alternating with its limit and its alternative
// so that a drift of the machine falls on all of them alike, and prints each figure as it is known.
class BenchSuite
{
public:
    struct Options
    {
        std::vector<int> sizes;
        int runs = 7;           // of the sorts; the quicker figures take 2 * runs + 1
        std::string workFolder; // the folders are generated here, on the disk being measured
        std::string self;       // this program, started again for the figures that need a process
        std::vector<std::string> figures{"scan",    "rules",      "sort",         "cli",    "inuse",
                                         "journal", "undo",       "history",      "memory", "syscalls",
                                         "window",  "crossdisk",  "rulespreview", "watch",  "nested",
                                         "taken",   "subfolders", "identical"};
        int idleSeconds = 600; // how long the idle watch is measured
    };

    explicit BenchSuite(Options options);

    // 0 when every figure met its target, 1 otherwise.
    int run();

private:
    enum class Contender
    {
        tidora,
        loop,
        find,
        tidoraWatched, // run for its longest stall only
    };

    struct Samples
    {
        std::vector<double> tidora, loop, find, stalls; // one of each per counted round
    };

    // `rounds` rounds (after `warmUps` not counted) of the four contenders, in an order that rotates from
    // round to round; `run` returns milliseconds, of the operation or, for tidoraWatched, of its longest
    // stall.
    Samples alternate(int rounds, int warmUps, const std::function<double(Contender)> &run) const;

    // Two runs a round, one with `first` true and one with it false, which goes first turning from
    // round to round; `run` returns milliseconds. The ratio of each counted round is its own.
    struct Paired
    {
        std::vector<double> first, second, ratios;
    };
    static Paired paired(int rounds, int warmUps, const std::function<double(bool first)> &run);
    // The ratio of a paired figure, with the two medians beside it under the names given.
    void reportPaired(const std::string &what, const Paired &times, double target, int digits,
                      const std::string &firstName, const std::string &secondName);
    void report(const FolderGenerator &generator, const std::string &what, const Samples &samples,
                double target, const std::string &loopName, const std::string &findName);

    void scanFigures(const FolderGenerator &generator);
    void ruleFigures(const FolderGenerator &generator);
    void sortFigures(const FolderGenerator &generator);
    void journalFigures(const FolderGenerator &generator);
    void undoFigures(const FolderGenerator &generator);
    void historyFigure();
    void rulesPreviewFigure();
    void commandLineFigure(const FolderGenerator &generator);
    void inUseFigure(const FolderGenerator &generator);
    void memoryFigure(const FolderGenerator &generator);
    void syscallFigure(const FolderGenerator &generator);
    void windowFigures();
    void crossDiskFigures();
    void nestedFigure();
    void takenFigure();
    void subfolderFigures();

    int quickRuns() const { return 2 * m_options.runs + 1; }

    bool wanted(const std::string &figure) const;
    std::string freshFolder(const FolderGenerator &generator);
    std::string label(const FolderGenerator &generator, const std::string &what) const;

    Options m_options;
    std::string m_root;
    int m_copies = 0;
    FigureTable m_table;
};
