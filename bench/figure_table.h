#pragma once

#include <string>
#include <vector>

// Prints the benchmark's figures one line each, with the target beside every one, and remembers
// whether any missed its target.
class FigureTable
{
public:
    static double median(std::vector<double> values);

    // A figure that must stay at or below `target`. `decimals` and `unit` only shape the text.
    void report(const std::string &label, double value, double target, int decimals, const std::string &unit,
                const std::string &detail);
    void skip(const std::string &label, const std::string &why);
    // Whether the figures reported from now on count toward the verdict, or are for reference.
    void setJudged(bool judged) { m_judged = judged; }
    void note(const std::string &text);

    bool allMet() const { return m_missed == 0; }
    int missed() const { return m_missed; }

private:
    int m_missed = 0;
    bool m_judged = true;
};
