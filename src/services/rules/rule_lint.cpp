/*
 * Compares the rules of a set with one another by their conditions and destinations alone; no file
 * is looked at. The check walks the rules in order and holds each against those above it, which
 * get a file first. One function decides whether a single condition follows from another, a second
 * builds from that the answer for two whole rules, and a third gives the folder text that is
 * compared. Whatever can't be shown to follow counts as not covered, so a missing flag proves
 * nothing.
 */
#include "services/rules/rule_lint.h"

#include "services/rules/rule_set.h"

#include <QCoreApplication>
#include <QSet>

namespace {

struct LintTexts
{
    Q_DECLARE_TR_FUNCTIONS(RuleLint)
};

using Kind = RuleCondition::Kind;

QSet<QString> patternsOf(const RuleCondition &condition)
{
    QSet<QString> patterns;
    for (const QRegularExpression &pattern : condition.patterns)
        patterns.insert(pattern.pattern());
    return patterns;
}

// Whether a MIME condition's types take every type of the other's ("image/*" takes "image/png").
bool coversTypes(const QStringList &wider, const QStringList &narrower)
{
    return std::all_of(narrower.cbegin(), narrower.cend(), [&wider](const QString &type) {
        return std::any_of(wider.cbegin(), wider.cend(), [&type](const QString &candidate) {
            return candidate == type || (candidate.endsWith(u"/*") && type.startsWith(candidate.chopped(1)));
        });
    });
}

// Whether `upper` holds of every file of which `lower` holds.
bool follows(const RuleCondition &upper, const RuleCondition &lower)
{
    // Conditions written alike hold alike whatever their kind; this is the one way two regular
    // expressions can match here.
    if (upper.text == lower.text)
        return true;
    // Kinds are not weighed against each other: an extension condition is never held to follow
    // from a MIME one.
    if (upper.kind != lower.kind)
        return false;
    switch (upper.kind) {
    case Kind::extensions:
        // What remains of the lower rule's words must be nothing: {jpg, png} less {jpg, png, gif}
        // is empty, so the upper condition follows, but not the other way round.
        return QSet<QString>(lower.words.cbegin(), lower.words.cend())
            .subtract(QSet<QString>(upper.words.cbegin(), upper.words.cend()))
            .isEmpty();
    case Kind::names:
        return patternsOf(lower).subtract(patternsOf(upper)).isEmpty();
    case Kind::mime:
        return coversTypes(upper.words, lower.words);
    // For these kinds the smaller number is the looser bound: whatever is larger than 20 is also
    // larger than 10. Equal bounds follow too.
    case Kind::largerThan:
    case Kind::modifiedAfter:
    case Kind::olderThan:
    case Kind::createdAfter:
    case Kind::createdOlderThan:
        return upper.number <= lower.number;
    // Here the larger number is the looser bound: whatever is smaller than 10 is also smaller than
    // 20.
    case Kind::smallerThan:
    case Kind::modifiedBefore:
    case Kind::newerThan:
    case Kind::createdBefore:
    case Kind::createdNewerThan:
        return upper.number >= lower.number;
    case Kind::nameRegex:
        return false;
    }
    return false;
}

// Each upper condition needs some lower condition it follows from. An upper rule without
// conditions therefore takes everything, while a lower rule without conditions is covered only by
// such a rule.
bool takesEveryFileOf(const Rule &upper, const Rule &lower)
{
    return std::all_of(
        upper.conditions.cbegin(), upper.conditions.cend(), [&lower](const RuleCondition &mine) {
            return std::any_of(lower.conditions.cbegin(), lower.conditions.cend(),
                               [&mine](const RuleCondition &theirs) { return follows(mine, theirs); });
        });
}

// The folder a moving rule names, as written; empty for a rule that leaves files in place or
// whose folder depends on the file's category.
QString folderOf(const Rule &rule)
{
    if (rule.action == Rule::Action::leave)
        return {};
    // The rule's own destination comes before its category's folder, the same precedence by which
    // the rule set places files.
    if (rule.destination)
        return rule.destination->text();
    return rule.category ? rule.category->folderName : QString();
}

} // namespace

QList<RuleFlag> RuleLint::check(const RuleSet &ruleSet)
{
    QList<RuleFlag> flags;
    const QList<Rule> &rules = ruleSet.rules();
    for (int lower = 0; lower < rules.size(); ++lower) {
        for (int upper = 0; upper < lower; ++upper) {
            if (takesEveryFileOf(rules[upper], rules[lower])) {
                flags.append(
                    {lower, RuleFlag::Kind::neverMatches, upper,
                     LintTexts::tr("\"%1\" never takes a file: \"%2\" above it takes every file it would")
                         .arg(rules[lower].name, rules[upper].name)});
                // One covering rule is enough, so the topmost is the one named.
                break;
            }
        }
        if (rules[lower].action == Rule::Action::leave && rules[lower].identical)
            flags.append({lower, RuleFlag::Kind::identicalUnused, -1,
                          LintTexts::tr("\"%1\" leaves files in place: what it says of identical files "
                                        "changes nothing")
                              .arg(rules[lower].name)});
        const QString folder = folderOf(rules[lower]);
        // An empty folder ends the loop before its first step, so rules without a fixed folder are
        // not matched with each other.
        for (int earlier = 0; earlier < lower && !folder.isEmpty(); ++earlier) {
            if (folderOf(rules[earlier]).compare(folder, Qt::CaseInsensitive) == 0) {
                flags.append({lower, RuleFlag::Kind::sharedDestination, earlier,
                              LintTexts::tr("\"%1\" moves files into %2, as \"%3\" does")
                                  .arg(rules[lower].name, folder, rules[earlier].name)});
                // With rules 0, 1 and 2 sharing a folder, 1 and 2 are each flagged once, both
                // against 0.
                break;
            }
        }
    }
    return flags;
}
