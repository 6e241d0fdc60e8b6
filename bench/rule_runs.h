#pragma once

#include <QString>
#include <memory>
#include <string>

class RuleSet;

// Tidora's scan and plan by a rule file of the user's, and the loops they are judged against.
class RuleRuns
{
public:
    // Twenty rules of every cheap kind: extensions, globs, a regular expression, sizes and ages,
    // with destinations dated by the modified time.
    static std::shared_ptr<const RuleSet> twentyRules();
    // One rule that asks every file's type by its content.
    static std::shared_ptr<const RuleSet> byContent();

    // Milliseconds of one scan and plan of the folder; `planned` gets the plan's size.
    static double scan(const QString &folder, const std::shared_ptr<const RuleSet> &rules, int &planned);
};
