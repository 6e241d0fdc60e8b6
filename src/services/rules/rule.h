#pragma once

#include "models/identical_action.h"
#include "services/rules/destination_template.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

class FileCategoryConfig;
class RuleSubject;

// One condition of a rule, as the rule file wrote it.
struct RuleCondition
{
    enum class Kind
    {
        extensions,     // one of `words`, lower case, without a dot
        names,          // one of `patterns`, globs with case ignored
        nameRegex,      // `patterns` holds one
        largerThan,     // size > number bytes
        smallerThan,    // size < number bytes
        modifiedAfter,  // modified after number (ns since the epoch)
        modifiedBefore, // modified before number
        olderThan,      // modified more than number ns before the run
        newerThan,      // modified less than number ns before the run
        createdAfter,   // born after number; a file without a birth time fails
        createdBefore,
        createdOlderThan,
        createdNewerThan,
        mime, // its type, by content, is or is a kind of one of `words` ("image/*" for a whole family)
    };

    Kind kind = Kind::extensions;
    QString text; // as the file wrote it, for explanations: `extensions = ["dmg", "iso"]`
    QStringList words;
    QList<QRegularExpression> patterns;
    qint64 number = 0;

    // Whether it holds of the file; `nowNs` is when the scan began.
    bool holds(RuleSubject &subject, qint64 nowNs) const;
    // Reads the file's contents: asked only once every cheaper condition of its rule holds.
    bool readsContents() const { return kind == Kind::mime; }
};

// One rule of a rule set: the first whose conditions all hold takes the file.
struct Rule
{
    enum class Action
    {
        move,
        leave,
    };

    QString name;
    int line = 0; // where the rule file wrote it
    // The cheap conditions first and those that read the file last, each in the file's order.
    QList<RuleCondition> conditions;
    Action action = Action::move;
    // Where it moves files; none with a category alone, whose folder it is then.
    std::optional<DestinationTemplate> destination;
    const FileCategoryConfig *category = nullptr; // the rule set's record, or one of the seven; may be null
    // What becomes of a file it moves that is the same as one already there; none for the choice
    // the run was started with.
    std::optional<IdenticalAction> identical;
};
