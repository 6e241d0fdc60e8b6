/*
 * Presents the rules editor's preview as a read-only table with one row per file. The model keeps
 * no copy: each call reads the rows and the rule set from m_editor, and previewChanged resets the
 * views. The text helpers turn a row's placement and rule checks into the cells, and details joins
 * them into the tooltip. Rule numbers in a row index the rule set's list, so rows and rule set
 * must come from the same preview.
 */
#include "widgets/rule_preview_model.h"

#include "providers/rules_editor.h"

#include <QStringList>

namespace {

const QString tick = QStringLiteral("\u2713");
const QString cross = QStringLiteral("\u2717");

} // namespace

RulePreviewModel::RulePreviewModel(const RulesEditor &editor, QObject *parent)
    : QAbstractTableModel(parent)
    , m_editor(editor)
{
    connect(&editor, &RulesEditor::previewChanged, this, &RulePreviewModel::refresh);
}

void RulePreviewModel::refresh()
{
    // Nothing happens between the two calls because the data lives in the editor; the reset only
    // makes views drop their indexes and read again.
    beginResetModel();
    endResetModel();
}

int RulePreviewModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_editor.previewRows().size());
}

int RulePreviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QString RulePreviewModel::ruleText(const RulePreviewRow &row) const
{
    const int rule = row.explanation.placement.rule;
    const QList<Rule> &rules = m_editor.previewRuleSet()->rules();
    // A placement without a rule has a number outside the list, and the outcome then decides the
    // text.
    if (rule >= 0 && rule < rules.size())
        return rules[rule].name;
    return row.explanation.placement.outcome == Placement::Outcome::leftUnmatched ? tr("No rule")
                                                                                  : tr("Smart Presets");
}

QString RulePreviewModel::destinationText(const RulePreviewRow &row) const
{
    const Placement &placement = row.explanation.placement;
    if (placement.outcome == Placement::Outcome::leftByRule)
        return tr("Stays in place");
    if (placement.outcome == Placement::Outcome::leftUnmatched)
        return tr("Stays in place: no rule takes it");
    // Destination A/B with date source D reads "→ A/B (date from D)". The two-argument arg fills
    // both places in one pass, so a "%2" inside a folder's name stays as it is.
    const QString to = QStringLiteral("\u2192 %1").arg(placement.destination);
    return placement.dateSource.isEmpty() ? to : tr("%1 (date from %2)").arg(to, placement.dateSource);
}

// Lists the checks in their stored order, naming only the conditions that failed: rule A failing
// on x and y, then B matching, gives "✗ A: x, y · ✓ B".
QString RulePreviewModel::whyText(const RulePreviewRow &row) const
{
    const QList<Rule> &rules = m_editor.previewRuleSet()->rules();
    QStringList parts;
    for (const RuleCheck &check : row.explanation.checks) {
        if (check.matched) {
            parts.append(QStringLiteral("%1 %2").arg(tick, rules[check.rule].name));
            continue;
        }
        QStringList failed;
        for (const ConditionCheck &condition : check.conditions) {
            if (!condition.held)
                failed.append(condition.condition);
        }
        parts.append(QStringLiteral("%1 %2: %3")
                         .arg(cross, rules[check.rule].name, failed.join(QStringLiteral(", "))));
    }
    return parts.join(QStringLiteral(" \u00b7 "));
}

QString RulePreviewModel::details(int row) const
{
    if (row < 0 || row >= m_editor.previewRows().size())
        return {};
    const RulePreviewRow &file = m_editor.previewRows()[row];
    const QList<Rule> &rules = m_editor.previewRuleSet()->rules();
    QStringList lines{file.fileName, destinationText(file)};
    // Unlike whyText, this lists the conditions that held as well, indented under their rule.
    for (const RuleCheck &check : file.explanation.checks) {
        lines.append(QStringLiteral("%1 %2").arg(check.matched ? tick : cross, rules[check.rule].name));
        for (const ConditionCheck &condition : check.conditions)
            lines.append(QStringLiteral("    %1 %2").arg(condition.held ? tick : cross, condition.condition));
    }
    // No rule took the file, so the last line says what decided instead.
    if (file.explanation.placement.rule < 0)
        lines.append(ruleText(file));
    return lines.join(u'\n');
}

QVariant RulePreviewModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the editor's present list, which may be shorter than when the
    // index was made.
    if (!index.isValid() || index.row() >= m_editor.previewRows().size())
        return {};
    const RulePreviewRow &row = m_editor.previewRows()[index.row()];
    // The tooltip is the same in every column, so it is answered before the column is looked at.
    if (role == Qt::ToolTipRole)
        return details(index.row());
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case fileColumn:
        return row.fileName;
    case ruleColumn:
        return ruleText(row);
    case destinationColumn:
        return destinationText(row);
    case whyColumn:
        return whyText(row);
    default:
        return {};
    }
}

QVariant RulePreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case fileColumn:
        return tr("File");
    case ruleColumn:
        return tr("Rule");
    case destinationColumn:
        return tr("Goes to");
    case whyColumn:
        return tr("Why");
    default:
        return {};
    }
}
