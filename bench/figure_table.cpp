/*
 * Prints each figure as a line with its verdict and counts the misses while judging is on; skipped
 * figures and notes leave that count alone.
 */
#include "figure_table.h"

#include <algorithm>
#include <cstdio>

// Takes a copy because it sorts. An even count averages the middle two: 4, 1, 3, 2 gives 2.5.
double FigureTable::median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void FigureTable::report(const std::string &label, double value, double target, int decimals,
                         const std::string &unit, const std::string &detail)
{
    // Compares the unrounded value: 10.04 against 10 with one decimal prints 10.0 and still
    // misses.
    const bool met = value <= target;
    if (!met && m_judged)
        ++m_missed;
    const std::string suffix = unit.empty() ? "" : " " + unit;
    std::printf("%-52s %9.*f%-3s  target <= %.*f%-3s  %-4s  %s\n", label.c_str(), decimals, value,
                suffix.c_str(), decimals, target, suffix.c_str(),
                !m_judged ? "ref"
                : met     ? "ok"
                          : "MISS",
                detail.c_str());
    std::fflush(stdout);
}

void FigureTable::skip(const std::string &label, const std::string &why)
{
    std::printf("%-52s  skipped: %s\n", label.c_str(), why.c_str());
    std::fflush(stdout);
}

void FigureTable::note(const std::string &text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}
