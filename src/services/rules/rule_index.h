#pragma once

#include "services/rules/rule.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <vector>

class RuleSubject;

// The rules a file may match, found by its extension, and the order in which to ask a rule's
// conditions so that the cheapest fail first. Built once with the rule set and only read after.
class RuleIndex
{
public:
    explicit RuleIndex(const QList<Rule> &rules);

    // The first rule in `rules` (the list the index was built from) whose conditions all hold;
    // -1 when none does. The same rule as asking every rule in order, each condition in turn.
    int firstMatch(const QList<Rule> &rules, RuleSubject &subject, qint64 nowNs) const;

private:
    struct Extension
    {
        QString name;
        QList<int> candidates; // the rules a file of it may match, in order
    };
    // Orders by length, then by the characters: a few comparisons of short strings find a file's
    // extension among the rules' without making a string of it.
    static bool before(QStringView a, QStringView b);
    // Where the extension stands in `m_byExtension`; -1 where no rule names it.
    qsizetype position(QStringView extension) const;

    // Each extension some rule names; the rules without an extension condition are in every list,
    // and alone in `m_anyExtension`.
    std::vector<Extension> m_byExtension;
    QList<int> m_anyExtension;
    // Per rule, its conditions' indexes from the cheapest to the dearest.
    QList<QList<int>> m_order;
};
