#pragma once

#include "models/file_category.h"
#include "models/subfolder_options.h"
#include "services/rules/rule.h"
#include "services/rules/rule_index.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

class RuleSubject;

// A problem of a rule file, at its line (1 for the first; 0 when no line is to blame).
struct RuleProblem
{
    int line = 0;
    QString message;
};

// Whether one condition of a rule held for a file, as the explanation shows it.
struct ConditionCheck
{
    QString condition; // as the rule file wrote it
    bool held = false;
};

// How one rule fared with a file: every condition of a rule above the one that took the file, and
// of that one, with a tick or a cross.
struct RuleCheck
{
    int rule = -1; // its index in the rule set
    QList<ConditionCheck> conditions;
    bool matched = false;
};

// Where a rule set sends a file.
struct Placement
{
    enum class Outcome
    {
        moved,         // into `destination`, by rule `rule` or by the built-in table (rule -1)
        leftByRule,    // rule `rule` leaves it, or its destination is the chosen folder itself
        leftUnmatched, // no rule took it and the built-in table is not used: it stays in place
    };

    Outcome outcome = Outcome::moved;
    const FileCategoryConfig *category = nullptr; // where it is counted; null when it stays
    QString destination;                          // relative to the chosen folder, "/" between levels
    int rule = -1;
    QString dateSource; // where a {taken} date came from, when the destination used one
};

struct Explanation
{
    Placement placement;
    QList<RuleCheck> checks; // the rules in order, up to the one that took the file
};

// The user's categories and rules, as one rule file holds them. Immutable once read, and shared
// by the scan, the preview and the command line; the category records it owns live as long as it
// does, so plans that refer to them hold the rule set too.
class RuleSet
{
public:
    // What a rule file holds, as its reader puts it together.
    struct Contents
    {
        QList<Rule> rules;
        std::vector<std::unique_ptr<FileCategoryConfig>> owned;
        QList<const FileCategoryConfig *> categories;
        const FileCategoryConfig *others = nullptr; // where an extension no category lists goes
        // Only when the user changed the seven's extensions or added categories with their own.
        QHash<QString, const FileCategoryConfig *> byExtension;
        bool extensionsChanged = false;
        bool takesNamesWithoutExtension = false;
        // The [settings] table's: the command line's and the schedules' way into subfolders, and the
        // folders no scan enters.
        SubfolderOptions subfolders;
    };

    explicit RuleSet(Contents contents);

    struct Loaded
    {
        std::shared_ptr<const RuleSet> ruleSet; // null when the file has any problem
        QList<RuleProblem> problems;
    };

    // No file, or an empty one, is the built-in behaviour: no rules, the seven categories.
    static Loaded load(const QString &path);
    static Loaded parse(const QByteArray &text);
    // $XDG_CONFIG_HOME/tidora/rules.toml, as the XDG base directories define it.
    static QString userFilePath();
    // The rule set of no rule file at all.
    static std::shared_ptr<const RuleSet> builtIn();
    // "FILE:LINE: message", as compilers write it.
    static QString describe(const QString &file, const RuleProblem &problem);

    bool hasRules() const { return !m_contents.rules.isEmpty(); }
    // Neither rules nor categories of the user's: the scan plans as it always has.
    bool isBuiltIn() const { return m_contents.rules.isEmpty() && m_contents.owned.empty(); }
    const QList<Rule> &rules() const { return m_contents.rules; }
    // The seven, with the user's extensions, then the user's own categories.
    const QList<const FileCategoryConfig *> &categories() const { return m_contents.categories; }
    const FileCategoryConfig *categoryNamed(QStringView name) const;
    // The table's category, as the user's extensions change it.
    const FileCategoryConfig &categoryForExtension(QStringView extension) const;
    // Whether some rule may take a file without an extension, which the built-in table never does.
    bool takesNamesWithoutExtension() const { return m_contents.takesNamesWithoutExtension; }
    const SubfolderOptions &subfolders() const { return m_contents.subfolders; }

    // The extensions of the files a rule may date by {taken}, so that they can be read ahead; none
    // where a rule that dates by {taken} names no extension, whose files are read as they come.
    const QSet<QString> &photoExtensions() const { return m_photoExtensions; }

    // `useSmartPresets` lets the built-in table take what no rule took; `nowNs` is when the scan began.
    Placement place(RuleSubject &subject, bool useSmartPresets, qint64 nowNs) const;
    Explanation explain(RuleSubject &subject, bool useSmartPresets, qint64 nowNs) const;

private:
    Placement placeByRule(int index, RuleSubject &subject) const;
    Placement placeUnmatched(RuleSubject &subject, bool useSmartPresets) const;

    Contents m_contents;
    RuleIndex m_index;
    QSet<QString> m_photoExtensions;
};
