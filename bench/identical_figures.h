#pragma once

#include <functional>
#include <string>
#include <vector>

class FigureTable;

// The figures of identical files: the sort of the generated folder leaving identical files in
// place against the same sort keeping both; the comparison of 1,000 clashes and of a 1 GiB pair
// against cmp over the same pairs; and 10,000 copies put in the Trash against the loop that writes
// their .trashinfo files and renames them there.
class IdenticalFigures
{
public:
    IdenticalFigures(FigureTable &table, std::string root, int runs);
    void run();

private:
    struct Paired
    {
        std::vector<double> first, second, ratios;
    };
    // `rounds` rounds after one not counted, the two turning which goes first; milliseconds.
    static Paired paired(int rounds, const std::function<double(bool first)> &run);
    void report(const std::string &what, const Paired &times, double target, const std::string &firstName,
                const std::string &secondName);

    void leaveInPlace();
    void clashes();
    void largePair();
    void trash();

    FigureTable &m_table;
    std::string m_root;
    int m_runs;
    int m_copies = 0;
};
