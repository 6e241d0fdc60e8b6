#pragma once

#include <QCoreApplication>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class FileMoveOperation;
class RuleSet;
struct Explanation;

// `tidora rules`: the rules and categories in force, or with --check, whether a rule file can be
// used, each problem as FILE:LINE: message. Also reads the rule file for `tidora sort` and words
// the explanations of `tidora sort --explain`.
class RulesCommand
{
    Q_DECLARE_TR_FUNCTIONS(RulesCommand)

public:
    struct Options
    {
        QString file; // the user's rule file when empty
        bool check = false;
        bool json = false;
    };

    static int run(const Options &options);

    // The rule set of a file (the user's when empty); none, with every problem told on standard
    // error and in `problems`, when it cannot be used.
    static std::shared_ptr<const RuleSet> load(const QString &file, QStringList &problems);

    // For every file of the folder's top level: the rule that took it and how each rule above fared.
    struct FileExplanation
    {
        QString fileName;
        std::shared_ptr<Explanation> explanation;
    };
    static QList<FileExplanation> explain(const RuleSet &rules, const QString &folder, bool useSmartPresets);
    static void printExplanations(const RuleSet &rules, const QList<FileExplanation> &explanations);
    static QJsonArray explanationsJson(const RuleSet &rules, const QList<FileExplanation> &explanations);
};
