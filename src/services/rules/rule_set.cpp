/*
 * Loads a rule set and decides where each file goes. Contents come from the rule file's reader or
 * from the built-in table, and the constructor derives the index and the photo extensions from
 * them. A file is first offered to the rules in order, and what none takes falls to the category
 * table or stays in place. Placing and explaining share the same two final steps, so they must
 * also agree on which rule matches first.
 */
#include "services/rules/rule_set.h"

#include "services/rules/rule_file_reader.h"
#include "services/rules/rule_subject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {

struct RuleSetTexts
{
    Q_DECLARE_TR_FUNCTIONS(RuleSet)
};

} // namespace

RuleSet::Loaded RuleSet::load(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {builtIn(), {}};
    if (!file.open(QIODevice::ReadOnly))
        return {nullptr, {{0, RuleSetTexts::tr("cannot read the file: %1").arg(file.errorString())}}};
    return parse(file.readAll());
}

RuleSet::Loaded RuleSet::parse(const QByteArray &text)
{
    return RuleFileReader::read(text);
}

QString RuleSet::userFilePath()
{
    // A relative XDG_CONFIG_HOME counts as unset.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable gives an empty string, which is not absolute either, so it takes the same
    // way to ~/.config.
    if (!QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/tidora/rules.toml");
}

// The index is built from the member, not from the parameter that was moved from, so m_contents
// must stay declared before m_index.
RuleSet::RuleSet(Contents contents)
    : m_contents(std::move(contents))
    , m_index(m_contents.rules)
{
    for (const Rule &rule : m_contents.rules) {
        if (!rule.destination || !rule.destination->usesTaken())
            continue;
        // The first extension condition is enough: all conditions of a rule must hold, so a file
        // it takes has one of these extensions.
        const auto byExtension =
            std::find_if(rule.conditions.cbegin(), rule.conditions.cend(),
                         [](const auto &c) { return c.kind == RuleCondition::Kind::extensions; });
        // Returning, rather than going on, keeps a later rule from filling the set again and
        // making it look complete.
        if (byExtension == rule.conditions.cend()) {
            m_photoExtensions.clear();
            return;
        }
        for (const QString &extension : byExtension->words)
            m_photoExtensions.insert(extension);
    }
}

std::shared_ptr<const RuleSet> RuleSet::builtIn()
{
    // With no owned categories and extensionsChanged left false, the set reports itself as
    // built-in and extension lookups go straight to the static table.
    Contents contents;
    contents.categories = FileCategoryConfig::allCategories();
    contents.others = &FileCategoryConfig::forCategory(FileCategory::others);
    return std::make_shared<const RuleSet>(std::move(contents));
}

QString RuleSet::describe(const QString &file, const RuleProblem &problem)
{
    return problem.line > 0 ? QStringLiteral("%1:%2: %3").arg(file).arg(problem.line).arg(problem.message)
                            : QStringLiteral("%1: %2").arg(file, problem.message);
}

const FileCategoryConfig *RuleSet::categoryNamed(QStringView name) const
{
    for (const FileCategoryConfig *category : m_contents.categories) {
        if (category->displayName.compare(name, Qt::CaseInsensitive) == 0)
            return category;
    }
    return nullptr;
}

const FileCategoryConfig &RuleSet::categoryForExtension(QStringView extension) const
{
    if (!m_contents.extensionsChanged)
        return FileCategoryConfig::getCategoryForExtension(extension);
    // Accepts the extension with or without its dot and in either case: ".JPG" is looked up as
    // "jpg".
    if (extension.startsWith(u'.'))
        extension = extension.sliced(1);
    const auto found = m_contents.byExtension.constFind(extension.toString().toLower());
    return found != m_contents.byExtension.cend() ? **found : *m_contents.others;
}

Placement RuleSet::placeByRule(int index, RuleSubject &subject) const
{
    const Rule &rule = m_contents.rules.at(index);
    Placement placement;
    placement.rule = index;
    if (rule.action == Rule::Action::leave) {
        placement.outcome = Placement::Outcome::leftByRule;
        return placement;
    }
    // A rule without a category still gets one from the extension, for counting, even when it
    // names its own destination.
    placement.category = rule.category ? rule.category : &categoryForExtension(subject.extension());
    placement.destination = rule.destination ? rule.destination->expand(subject, &placement.dateSource)
                                             : placement.category->folderName;
    // A destination that is the chosen folder itself moves nothing.
    if (placement.destination.isEmpty()) {
        // The rule's index stays set, so the result still names the rule that took the file.
        placement.outcome = Placement::Outcome::leftByRule;
        placement.category = nullptr;
    }
    return placement;
}

Placement RuleSet::placeUnmatched(RuleSubject &subject, bool useSmartPresets) const
{
    Placement placement;
    // Without rules of the user's the option changes nothing; with them, unticking it leaves
    // every file no rule took where it is. Nor does the table ever take a name without extension.
    if ((hasRules() && !useSmartPresets) || subject.extension().isEmpty()) {
        placement.outcome = Placement::Outcome::leftUnmatched;
        return placement;
    }
    placement.category = &categoryForExtension(subject.extension());
    placement.destination = placement.category->folderName;
    return placement;
}

// A negative index from the lookup means that no rule matched.
Placement RuleSet::place(RuleSubject &subject, bool useSmartPresets, qint64 nowNs) const
{
    const int rule = m_index.firstMatch(m_contents.rules, subject, nowNs);
    return rule >= 0 ? placeByRule(rule, subject) : placeUnmatched(subject, useSmartPresets);
}

// Goes through every rule in turn instead of using the index, because the rules that failed have
// to be shown as well.
Explanation RuleSet::explain(RuleSubject &subject, bool useSmartPresets, qint64 nowNs) const
{
    Explanation explanation;
    for (int i = 0; i < m_contents.rules.size(); ++i) {
        RuleCheck check;
        check.rule = i;
        // Starts true, so a rule without conditions takes every file that reaches it.
        check.matched = true;
        for (const RuleCondition &condition : m_contents.rules[i].conditions) {
            // A condition that reads the file is asked only if every other one holds, as in a run.
            const bool held =
                (condition.readsContents() && !check.matched) ? false : condition.holds(subject, nowNs);
            check.conditions.append({condition.text, held});
            // Once false it stays false, but the loop goes on so that the remaining conditions get
            // their tick or cross too.
            check.matched = check.matched && held;
        }
        explanation.checks.append(check);
        if (check.matched) {
            explanation.placement = placeByRule(i, subject);
            return explanation;
        }
    }
    explanation.placement = placeUnmatched(subject, useSmartPresets);
    return explanation;
}
