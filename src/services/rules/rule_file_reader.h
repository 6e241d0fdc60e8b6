#pragma once

#include "services/rules/rule_set.h"

#include <QByteArray>

// Reads a rule file's TOML into a rule set: every problem with its line, and no rule set at all
// when there is any, so that a run never goes by half a file.
class RuleFileReader
{
public:
    static RuleSet::Loaded read(const QByteArray &text);
};
