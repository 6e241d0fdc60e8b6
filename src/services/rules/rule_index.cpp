/*
 * Finds the first rule that matches a file without asking every rule. The constructor files each
 * rule under the extensions it names and sorts its other conditions by cost. firstMatch then looks
 * up the file's extension by binary search and asks just the rules listed there, in their original
 * order. Rules are known by their index, so the list passed to firstMatch must be the one the
 * index was built from.
 */
#include "services/rules/rule_index.h"

#include "services/rules/rule_subject.h"

#include <algorithm>
#include <cstring>

namespace {

// What asking a condition costs: numbers the listing gave, the extension, a pattern on the name, a
// system call for the birth time, reading the file.
int cost(RuleCondition::Kind kind)
{
    switch (kind) {
    case RuleCondition::Kind::largerThan:
    case RuleCondition::Kind::smallerThan:
    case RuleCondition::Kind::modifiedAfter:
    case RuleCondition::Kind::modifiedBefore:
    case RuleCondition::Kind::olderThan:
    case RuleCondition::Kind::newerThan:
        return 0;
    case RuleCondition::Kind::extensions:
        return 1;
    case RuleCondition::Kind::names:
    case RuleCondition::Kind::nameRegex:
        return 2;
    case RuleCondition::Kind::createdAfter:
    case RuleCondition::Kind::createdBefore:
    case RuleCondition::Kind::createdOlderThan:
    case RuleCondition::Kind::createdNewerThan:
        return 3;
    case RuleCondition::Kind::mime:
        break;
    }
    return 4;
}

} // namespace

// Works in two passes. The first collects the extension names, the second fills their candidate
// lists, which needs the names sorted and free of repeats because position() searches them. With
// rule 0 for jpg, rule 1 for any file and rule 2 for jpg and png, jpg gets 0, 1, 2, png gets 1, 2
// and m_anyExtension gets 1.
RuleIndex::RuleIndex(const QList<Rule> &rules)
{
    // The first extension condition of a rule files it under its extensions; only the others are
    // asked once a file's extension found the rule.
    QList<int> indexedBy(rules.size(), -1);
    for (int r = 0; r < rules.size(); ++r) {
        const QList<RuleCondition> &conditions = rules[r].conditions;
        QList<int> order;
        for (int c = 0; c < conditions.size(); ++c) {
            // A second extension condition in the same rule is not indexed but asked like the
            // rest, since both must hold.
            if (indexedBy[r] < 0 && conditions[c].kind == RuleCondition::Kind::extensions)
                indexedBy[r] = c;
            else
                order.append(c);
        }
        std::stable_sort(order.begin(), order.end(), [&conditions](int a, int b) {
            return cost(conditions[a].kind) < cost(conditions[b].kind);
        });
        m_order.append(order);
        if (indexedBy[r] >= 0) {
            for (const QString &extension : conditions[indexedBy[r]].words)
                m_byExtension.push_back({extension, {}});
        }
    }
    // Must use the same order as position(); unique below also needs equal names side by side.
    std::sort(m_byExtension.begin(), m_byExtension.end(),
              [](const Extension &a, const Extension &b) { return before(a.name, b.name); });
    m_byExtension.erase(std::unique(m_byExtension.begin(), m_byExtension.end(),
                                    [](const Extension &a, const Extension &b) { return a.name == b.name; }),
                        m_byExtension.end());
    for (int r = 0; r < rules.size(); ++r) {
        if (indexedBy[r] < 0) {
            m_anyExtension.append(r);
            for (Extension &extension : m_byExtension)
                extension.candidates.append(r);
            continue;
        }
        for (const QString &name : rules[r].conditions[indexedBy[r]].words) {
            // Never -1 here: the first pass put each of these words into the list.
            QList<int> &candidates = m_byExtension[static_cast<std::size_t>(position(name))].candidates;
            // An extension listed twice in one condition puts the rule in its list once.
            if (candidates.isEmpty() || candidates.back() != r)
                candidates.append(r);
        }
    }
}

bool RuleIndex::before(QStringView a, QStringView b)
{
    // Shorter names come first, so "gz" stands before "jpg". Equal lengths are compared as raw
    // memory, which need not be alphabetical but is consistent, and that is enough for a binary
    // search.
    if (a.size() != b.size())
        return a.size() < b.size();
    return std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size()) * sizeof(QChar)) < 0;
}

qsizetype RuleIndex::position(QStringView extension) const
{
    const auto found = std::lower_bound(
        m_byExtension.cbegin(), m_byExtension.cend(), extension,
        [](const Extension &entry, QStringView wanted) { return before(entry.name, wanted); });
    // lower_bound gives the place where the name would stand, so it must still be compared.
    return found != m_byExtension.cend() && found->name == extension ? found - m_byExtension.cbegin() : -1;
}

int RuleIndex::firstMatch(const QList<Rule> &rules, RuleSubject &subject, qint64 nowNs) const
{
    const qsizetype at = position(subject.extension());
    // An extension that no rule names leaves only the rules without an extension condition.
    const QList<int> &candidates =
        at >= 0 ? m_byExtension[static_cast<std::size_t>(at)].candidates : m_anyExtension;
    for (const int candidate : candidates) {
        const QList<RuleCondition> &conditions = rules[candidate].conditions;
        const QList<int> &order = m_order[candidate];
        // Stops at the first condition that fails, so dear ones are often not asked. An empty
        // order counts as true: a rule with just its extension condition matches at once.
        const bool all = std::all_of(order.cbegin(), order.cend(), [&](int condition) {
            return conditions[condition].holds(subject, nowNs);
        });
        if (all)
            return candidate;
    }
    return -1;
}
