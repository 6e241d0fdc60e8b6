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
    // One rule that asks the type by content of every file of ten common extensions.
    static std::shared_ptr<const RuleSet> byContent();
    // Gives each file of those extensions the first bytes its format has (the generated files hold
    // zeros alone, which no type's magic matches): a signature, or text for the text formats, cut
    // to the file's size. Links and empty files are left alone. Returns the number of files written.
    static int writeSignatures(const std::string &folder);

    // Milliseconds of one scan and plan of the folder; `planned` gets the plan's size.
    static double scan(const QString &folder, const std::shared_ptr<const RuleSet> &rules, int &planned);
};
