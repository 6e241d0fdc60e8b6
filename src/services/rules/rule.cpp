/*
 * Tests one condition of a rule against one file, asking the subject only for the property that
 * the condition's kind needs. Kinds with several words or patterns hold when one of them matches,
 * so an empty list never holds.
 */
#include "services/rules/rule.h"

#include "services/rules/rule_subject.h"

namespace {

bool familyMatches(const QString &wanted, const QStringList &types)
{
    if (wanted.endsWith(u"/*")) {
        const QStringView family = QStringView(wanted).chopped(1);
        return std::any_of(types.cbegin(), types.cend(),
                           [family](const QString &type) { return type.startsWith(family); });
    }
    return types.contains(wanted);
}

} // namespace

bool RuleCondition::holds(RuleSubject &subject, qint64 nowNs) const
{
    switch (kind) {
    case Kind::extensions:
        return words.contains(subject.extension());
    case Kind::names:
    case Kind::nameRegex:
        return std::any_of(patterns.cbegin(), patterns.cend(), [&subject](const QRegularExpression &pattern) {
            // Finds a match anywhere in the name unless the pattern itself is anchored.
            return pattern.match(subject.fileName()).hasMatch();
        });
    case Kind::largerThan:
        // Both size bounds are strict: with number 1000, a file of exactly 1000 bytes is neither
        // larger nor smaller.
        return subject.size() > number;
    case Kind::smallerThan:
        return subject.size() < number;
    case Kind::modifiedAfter:
        return subject.modifiedNs() > number;
    case Kind::modifiedBefore:
        return subject.modifiedNs() < number;
    case Kind::olderThan:
        // A modification time later than nowNs gives a negative age, which is never older than a
        // positive number but always newer.
        return nowNs - subject.modifiedNs() > number;
    case Kind::newerThan:
        return nowNs - subject.modifiedNs() < number;
    case Kind::createdAfter:
    case Kind::createdBefore:
    case Kind::createdOlderThan:
    case Kind::createdNewerThan: {
        const std::optional<qint64> birth = subject.birthNs();
        // Tested ahead of all four kinds, so a missing birth time fails "before" and "older" as
        // well as their opposites.
        if (!birth)
            return false;
        if (kind == Kind::createdAfter)
            return *birth > number;
        if (kind == Kind::createdBefore)
            return *birth < number;
        if (kind == Kind::createdOlderThan)
            return nowNs - *birth > number;
        return nowNs - *birth < number;
    }
    case Kind::mime: {
        const QStringList &types = subject.mimeTypes();
        return std::any_of(words.cbegin(), words.cend(),
                           [&types](const QString &wanted) { return familyMatches(wanted, types); });
    }
    }
    return false;
}
