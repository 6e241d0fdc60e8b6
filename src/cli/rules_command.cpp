/*
 * Lists and checks the rules that decide where files go, and words the reasons for single files.
 * run() gets its rule set from load(), which prints each problem and may give no set at all.
 * explain() judges the files at a folder's top level, and its results name rules by their position
 * in the set, so printExplanations() and explanationsJson() must be given the same RuleSet that
 * explain() used.
 */
#include "cli/rules_command.h"

#include "cli/command_output.h"
#include "cli/exit_status.h"
#include "services/rules/rule_set.h"
#include "services/rules/rule_subject.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

namespace {

const QString commandName = QStringLiteral("rules");

// The order of the tests matters: a rule that leaves files is done before any target is read, and
// a destination of the rule's own comes before its category. A rule that has neither must not get
// here, since the last line dereferences the category.
QString actionOf(const Rule &rule)
{
    if (rule.action == Rule::Action::leave)
        return RulesCommand::tr("leave in place");
    if (rule.destination)
        return RulesCommand::tr("move to %1").arg(rule.destination->text());
    return RulesCommand::tr("move to %1 (%2)").arg(rule.category->folderName, rule.category->displayName);
}

// The rule's own choice for identical files, as its listing and explanations add it.
QString identicalOf(const Rule &rule)
{
    return rule.identical
               ? RulesCommand::tr("; identical files: %1").arg(IdenticalActions::name(*rule.identical))
               : QString();
}

QString placementText(const RuleSet &rules, const Placement &placement)
{
    // Positions start at 0, so 0 is the first rule and a negative value means that no rule chose.
    // The sign has to be tested before at(), which needs a position inside the list.
    const QString by = placement.rule >= 0
                           ? RulesCommand::tr("by rule \"%1\"").arg(rules.rules().at(placement.rule).name)
                           : RulesCommand::tr("by the built-in table");
    switch (placement.outcome) {
    case Placement::Outcome::moved:
        // What to do with identical files matters only for a file that moves, so it is added here
        // and not for files that stay. The built-in table has no rule to ask.
        return RulesCommand::tr("-> %1, %2").arg(placement.destination, by) +
               (placement.rule >= 0 ? identicalOf(rules.rules().at(placement.rule)) : QString());
    case Placement::Outcome::leftByRule:
        return RulesCommand::tr("stays in place, %1").arg(by);
    case Placement::Outcome::leftUnmatched:
        break;
    }
    return RulesCommand::tr("stays in place: no rule takes it");
}

} // namespace

std::shared_ptr<const RuleSet> RulesCommand::load(const QString &file, QStringList &problems)
{
    // An empty name stands for the user's own rule file. run() has already settled the name by the
    // time it calls this, so the choice here serves callers that pass the option as given.
    const QString path = file.isEmpty() ? RuleSet::userFilePath() : file;
    const RuleSet::Loaded loaded = RuleSet::load(path);
    for (const RuleProblem &problem : loaded.problems) {
        // Problems are added to what the caller's list already holds, and back() is the one just
        // added.
        problems.append(RuleSet::describe(path, problem));
        CommandOutput::printError(problems.back());
    }
    return loaded.ruleSet;
}

int RulesCommand::run(const Options &options)
{
    const QString path = options.file.isEmpty() ? RuleSet::userFilePath() : options.file;
    QStringList problems;
    const std::shared_ptr<const RuleSet> rules = load(path, problems);
    // Filled before the rule set is tested, so that the failure, the check and the listing all
    // tell the file and its problems.
    QJsonObject result{{QStringLiteral("file"), path},
                       {QStringLiteral("problems"), QJsonArray::fromStringList(problems)}};
    if (!rules) {
        // value(0) gives an empty text when the list is empty, where at(0) would need an entry.
        // load() has already printed the problems, so without JSON nothing more is said.
        result.insert(QStringLiteral("error"), problems.value(0));
        if (options.json)
            CommandOutput::printJson(commandName, exitError, result);
        return exitError;
    }
    // Having a rule set is the whole check, so nothing is listed from here on.
    if (options.check) {
        if (options.json)
            CommandOutput::printJson(commandName, exitSuccess, result);
        else
            CommandOutput::printResult(
                tr("%1: %n rules, no problems", nullptr, int(rules->rules().size())).arg(path));
        return exitSuccess;
    }
    // Both forms are built in the same loops and so show the same rules and categories in the same
    // order. Text is printed as the loops go, while the JSON is written once at the end, as a
    // single object.
    QJsonArray ruleList;
    QJsonArray categoryList;
    if (!options.json)
        CommandOutput::printResult(
            rules->hasRules()
                ? tr("Rules, first match wins (%1):").arg(path)
                : tr("No rules of your own (%1): the built-in table sorts every file").arg(path));
    for (const Rule &rule : rules->rules()) {
        QStringList conditions;
        for (const RuleCondition &condition : rule.conditions)
            conditions.append(condition.text);
        ruleList.append(QJsonObject{
            {QStringLiteral("name"), rule.name},
            {QStringLiteral("line"), rule.line},
            {QStringLiteral("conditions"), QJsonArray::fromStringList(conditions)},
            {QStringLiteral("action"), actionOf(rule)},
            {QStringLiteral("identical"),
             rule.identical ? QJsonValue(IdenticalActions::name(*rule.identical)) : QJsonValue()}});
        if (!options.json)
            CommandOutput::printResult(
                tr("  %1 (line %2): %3 -> %4")
                    .arg(rule.name)
                    .arg(rule.line)
                    .arg(conditions.isEmpty() ? tr("every file") : conditions.join(QStringLiteral(", ")),
                         actionOf(rule)) +
                identicalOf(rule));
    }
    if (!options.json)
        CommandOutput::printResult(tr("Categories:"));
    for (const FileCategoryConfig *category : rules->categories()) {
        categoryList.append(
            QJsonObject{{QStringLiteral("name"), category->displayName},
                        {QStringLiteral("folder"), category->folderName},
                        {QStringLiteral("extensions"), QJsonArray::fromStringList(category->extensions)}});
        if (!options.json)
            CommandOutput::printResult(tr("  %1 -> %2: %3")
                                           .arg(category->displayName, category->folderName,
                                                category->extensions.join(QStringLiteral(", "))));
    }
    if (options.json) {
        result.insert(QStringLiteral("rules"), ruleList);
        result.insert(QStringLiteral("categories"), categoryList);
        CommandOutput::printJson(commandName, exitSuccess, result);
    }
    return exitSuccess;
}

QList<RulesCommand::FileExplanation> RulesCommand::explain(const RuleSet &rules, const QString &folder,
                                                           bool useSmartPresets)
{
    QList<FileExplanation> explanations;
    // Read once, so that all files of the folder are judged against the same moment. Milliseconds
    // times 1,000,000 are nanoseconds, the unit used for the file times below as well: 1,500 ms
    // become 1,500,000,000 ns.
    const qint64 nowNs = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
    // QDir leaves out hidden files, and sockets, pipes and devices, unless told otherwise.
    // Subfolders are neither listed nor entered, and the order by name keeps the output steady
    // from one call to the next.
    const QFileInfoList files =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &file : files) {
        RuleSubject subject(folder, {}, file.fileName(), file.size(),
                            file.lastModified().toMSecsSinceEpoch() * 1'000'000);
        // The header only declares Explanation; a shared_ptr to it can still be copied and
        // destroyed by code that does not see the full type.
        auto explanation = std::make_shared<Explanation>(rules.explain(subject, useSmartPresets, nowNs));
        explanations.append({file.fileName(), std::move(explanation)});
    }
    return explanations;
}

void RulesCommand::printExplanations(const RuleSet &rules, const QList<FileExplanation> &explanations)
{
    for (const FileExplanation &file : explanations) {
        const Placement &placement = file.explanation->placement;
        CommandOutput::printResult(
            QStringLiteral("%1 %2").arg(file.fileName, placementText(rules, placement)));
        if (!placement.dateSource.isEmpty())
            CommandOutput::printResult(QStringLiteral("    %1").arg(placement.dateSource));
        // One line for each rule that was checked, with a mark for each condition: A held and B
        // not gives "✓ A, ✗ B". A rule without conditions has nothing to mark and reads "every
        // file".
        for (const RuleCheck &check : file.explanation->checks) {
            QStringList marks;
            for (const ConditionCheck &condition : check.conditions)
                marks.append(QStringLiteral("%1 %2").arg(
                    condition.held ? QStringLiteral("✓") : QStringLiteral("✗"), condition.condition));
            CommandOutput::printResult(
                QStringLiteral("    \"%1\": %2")
                    .arg(rules.rules().at(check.rule).name,
                         marks.isEmpty() ? tr("every file") : marks.join(QStringLiteral(", "))));
        }
    }
}

QJsonArray RulesCommand::explanationsJson(const RuleSet &rules, const QList<FileExplanation> &explanations)
{
    QJsonArray files;
    for (const FileExplanation &file : explanations) {
        const Placement &placement = file.explanation->placement;
        QJsonArray checks;
        for (const RuleCheck &check : file.explanation->checks) {
            QJsonArray conditions;
            for (const ConditionCheck &condition : check.conditions)
                conditions.append(QJsonObject{{QStringLiteral("condition"), condition.condition},
                                              {QStringLiteral("held"), condition.held}});
            checks.append(QJsonObject{{QStringLiteral("rule"), rules.rules().at(check.rule).name},
                                      {QStringLiteral("matched"), check.matched},
                                      {QStringLiteral("conditions"), conditions}});
        }
        // Null fields tell the cases apart: a destination without a rule came from the built-in
        // table, and a rule without a destination left the file in place.
        const bool moved = placement.outcome == Placement::Outcome::moved;
        files.append(QJsonObject{
            {QStringLiteral("file"), file.fileName},
            {QStringLiteral("destination"), moved ? QJsonValue(placement.destination) : QJsonValue()},
            {QStringLiteral("category"),
             placement.category ? QJsonValue(placement.category->displayName) : QJsonValue()},
            {QStringLiteral("rule"),
             placement.rule >= 0 ? QJsonValue(rules.rules().at(placement.rule).name) : QJsonValue()},
            {QStringLiteral("date_source"),
             placement.dateSource.isEmpty() ? QJsonValue() : QJsonValue(placement.dateSource)},
            {QStringLiteral("checks"), checks}});
    }
    return files;
}
