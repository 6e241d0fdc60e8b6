#pragma once

#include <QList>
#include <QString>

class RuleSet;

// What a rule set's author may not have meant, though the file is valid.
struct RuleFlag
{
    enum class Kind
    {
        neverMatches,      // a rule above takes every file this one would
        sharedDestination, // another rule moves files into the same folder
        identicalUnused,   // the rule leaves files in place, so its choice for identical files never acts
    };

    int rule = -1;
    Kind kind = Kind::neverMatches;
    int other = -1; // the rule above that takes its files, or the other rule of the folder
    QString message;
};

// Finds rules that can never match, destinations that two rules share and choices for identical
// files that never act, by the rules alone: a rule above takes every file of a rule below when each
// of its conditions follows from one of the rule below's.
class RuleLint
{
public:
    static QList<RuleFlag> check(const RuleSet &ruleSet);
};
