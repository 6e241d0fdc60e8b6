/*
 * Edits one rule draft through a form, with m_rule as the working copy. showRule copies a draft
 * into m_rule and the widgets; a user's edit goes back through readFields, which updates m_rule
 * and emits edited. Row i of the condition table stands for m_rule.conditions[i], so both must
 * keep the same count, and the two buttons change the list first and then rebuild the table from
 * it. m_showing is set while the form fills its own widgets and makes readFields return early.
 */
#include "widgets/rule_form.h"

#include "models/identical_action.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

RuleForm::RuleForm(QWidget *parent)
    : QWidget(parent)
{
    auto *form = new QFormLayout;
    m_name = new QLineEdit(this);
    m_name->setAccessibleName(tr("Rule name"));
    form->addRow(tr("&Name:"), m_name);

    m_conditions = new QTableWidget(0, 2, this);
    m_conditions->setHorizontalHeaderLabels({tr("Condition"), tr("Value")});
    m_conditions->horizontalHeader()->setStretchLastSection(true);
    m_conditions->verticalHeader()->hide();
    m_conditions->setAccessibleName(tr("Conditions, all of which must hold"));
    m_conditions->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_addCondition = new QPushButton(tr("Add &condition"), this);
    m_removeCondition = new QPushButton(tr("Remove c&ondition"), this);
    auto *conditionButtons = new QHBoxLayout;
    conditionButtons->addWidget(m_addCondition);
    conditionButtons->addWidget(m_removeCondition);
    conditionButtons->addStretch();
    auto *conditions = new QVBoxLayout;
    conditions->addWidget(m_conditions);
    conditions->addLayout(conditionButtons);
    form->addRow(tr("All of:"), conditions);

    m_action = new QComboBox(this);
    m_action->addItems({tr("Move into a folder"), tr("Leave in place")});
    form->addRow(tr("&Action:"), m_action);
    m_destination = new QLineEdit(this);
    m_destination->setPlaceholderText(QStringLiteral("Documents/Invoices/{modified:yyyy}"));
    m_destination->setToolTip(tr("A folder inside the chosen folder. Fields: {modified:yyyy}, {created:MM}, "
                                 "{taken:yyyy} (a photo's date), {path}, {name}"));
    form->addRow(tr("&Destination:"), m_destination);
    m_category = new QComboBox(this);
    form->addRow(tr("Ca&tegory:"), m_category);
    m_identical = new QComboBox(this);
    // This first entry carries no data, so readFields gets an empty string from it; the entries
    // after it carry the action's name as data and show its label.
    m_identical->addItem(tr("As chosen in the options"));
    for (const IdenticalAction action : IdenticalActions::values)
        m_identical->addItem(IdenticalActions::label(action), IdenticalActions::name(action));
    m_identical->setToolTip(tr("What becomes of a file this rule moves that is the same as one already "
                               "there, or as the file whose name it numbers"));
    form->addRow(tr("&Identical files:"), m_identical);
    setLayout(form);

    // textEdited and activated fire for the user's input only, not for setText or setCurrentIndex,
    // so filling the form does not report an edit.
    connect(m_name, &QLineEdit::textEdited, this, &RuleForm::readFields);
    connect(m_destination, &QLineEdit::textEdited, this, &RuleForm::readFields);
    connect(m_action, &QComboBox::activated, this, &RuleForm::readFields);
    connect(m_category, &QComboBox::activated, this, &RuleForm::readFields);
    connect(m_identical, &QComboBox::activated, this, &RuleForm::readFields);
    // The new row's field is looked up after edited is emitted, because a slot that answers with
    // showRule may replace the cell widgets; the null check covers a row that has gone by then.
    connect(m_addCondition, &QPushButton::clicked, this, [this] {
        m_rule.conditions.append({QStringLiteral("names"), QString(), DraftEntry::Form::list});
        rebuildConditions();
        emit edited(m_rule);
        if (QLineEdit *value = valueField(int(m_rule.conditions.size()) - 1))
            value->setFocus();
    });
    connect(m_removeCondition, &QPushButton::clicked, this, [this] {
        // currentRow is -1 when the table has no current cell, and then nothing is removed or
        // emitted.
        const int row = m_conditions->currentRow();
        if (row < 0 || row >= m_rule.conditions.size())
            return;
        m_rule.conditions.removeAt(row);
        rebuildConditions();
        emit edited(m_rule);
    });
}

void RuleForm::clear()
{
    // showRule enables the form, so disabling has to come after it.
    showRule({}, {});
    setEnabled(false);
}

void RuleForm::showRule(const RuleDraft &rule, const QStringList &categories)
{
    setEnabled(true);
    m_showing = true;
    // The counts are compared before m_rule is overwritten; afterwards they would always match and
    // the table would never be rebuilt.
    const bool sameShape = rule.conditions.size() == m_rule.conditions.size();
    m_rule = rule;
    // Setting even the same text would move the cursor to the end, so a field that already holds
    // the rule's text is left alone while the user types in it.
    if (m_name->text() != rule.name)
        m_name->setText(rule.name);
    if (m_destination->text() != rule.destination)
        m_destination->setText(rule.destination);
    m_action->setCurrentIndex(rule.leave ? 1 : 0);
    m_category->clear();
    m_category->addItem(tr("By its extension"));
    m_category->addItems(categories);
    // The extra first entry shifts the list by one: a category at position 2 is entry 3, and one
    // that is not found gives -1 + 1 = 0.
    m_category->setCurrentIndex(std::max(0, int(categories.indexOf(rule.category)) + 1));
    // A value the list does not hold is kept, shown as it was written, for the file's check to name.
    while (m_identical->count() > int(IdenticalActions::values.size()) + 1)
        m_identical->removeItem(m_identical->count() - 1);
    // An empty value selects entry 0, whatever findData returns for it; a known name selects its
    // own entry.
    if (const int at = m_identical->findData(rule.identical); rule.identical.isEmpty() || at >= 0) {
        m_identical->setCurrentIndex(std::max(at, 0));
    } else {
        // The text is stored as data too, so readFields hands the unknown value back unchanged.
        // The loop above takes this entry out again when the next rule is shown.
        m_identical->addItem(rule.identical, rule.identical);
        m_identical->setCurrentIndex(m_identical->count() - 1);
    }
    m_destination->setEnabled(!rule.leave);
    m_category->setEnabled(!rule.leave);
    m_identical->setEnabled(!rule.leave);
    // With an unchanged count only the rows that differ get new widgets, so the row being typed in
    // keeps its focus and cursor.
    if (sameShape) {
        for (int row = 0; row < rule.conditions.size(); ++row) {
            if (keyField(row)->currentText() != rule.conditions[row].key ||
                valueField(row)->text() != rule.conditions[row].value)
                setConditionRow(row, rule.conditions[row]);
        }
    } else {
        rebuildConditions();
    }
    m_showing = false;
}

void RuleForm::rebuildConditions()
{
    // showRule calls this with m_showing already true, the buttons with it false; restoring the
    // earlier value keeps the guard up until showRule itself has finished.
    const bool showing = m_showing;
    m_showing = true;
    m_conditions->setRowCount(int(m_rule.conditions.size()));
    for (int row = 0; row < m_rule.conditions.size(); ++row)
        setConditionRow(row, m_rule.conditions[row]);
    m_showing = showing;
}

void RuleForm::setConditionRow(int row, const DraftEntry &entry)
{
    auto *key = new QComboBox(m_conditions);
    key->addItems(RuleFileDraft::conditionKeys());
    // A key outside the known ones gets an entry of its own; otherwise the box would show another
    // key and readFields would write that one into the rule.
    if (key->findText(entry.key) < 0)
        key->addItem(entry.key);
    key->setCurrentText(entry.key);
    key->setAccessibleName(tr("Condition %1").arg(row + 1));
    auto *value = new QLineEdit(entry.value, m_conditions);
    value->setAccessibleName(tr("Value of condition %1").arg(row + 1));
    value->setPlaceholderText(RuleFileDraft::isListKey(entry.key) ? tr("one, or several separated by commas")
                                                                  : QString());
    // The table owns its cell widgets and deletes the one being replaced, so pointers from
    // keyField or valueField must not be kept across this call.
    m_conditions->setCellWidget(row, 0, key);
    m_conditions->setCellWidget(row, 1, value);
    connect(key, &QComboBox::activated, this, &RuleForm::readFields);
    connect(value, &QLineEdit::textEdited, this, &RuleForm::readFields);
}

// Gives null for a row outside the table or without a widget in that cell.
QLineEdit *RuleForm::valueField(int row) const
{
    return qobject_cast<QLineEdit *>(m_conditions->cellWidget(row, 1));
}

QComboBox *RuleForm::keyField(int row) const
{
    return qobject_cast<QComboBox *>(m_conditions->cellWidget(row, 0));
}

// Reads every field again, whichever one changed. m_rule is complete before edited goes out, so a
// slot that passes the same draft back to showRule finds equal texts and an equal condition count,
// and the widgets stay.
void RuleForm::readFields()
{
    if (m_showing)
        return;
    m_rule.name = m_name->text();
    m_rule.leave = m_action->currentIndex() == 1;
    m_rule.destination = m_destination->text();
    // Entry 0 is the "By its extension" choice, stored as an empty category.
    m_rule.category = m_category->currentIndex() > 0 ? m_category->currentText() : QString();
    m_rule.identical = m_identical->currentData().toString();
    for (int row = 0; row < m_rule.conditions.size(); ++row) {
        DraftEntry &entry = m_rule.conditions[row];
        entry.key = keyField(row)->currentText();
        entry.value = valueField(row)->text();
        // A raw entry stays raw; for the others the form follows the key, which the user may just
        // have switched between a list key and a text key.
        if (entry.form != DraftEntry::Form::raw)
            entry.form =
                RuleFileDraft::isListKey(entry.key) ? DraftEntry::Form::list : DraftEntry::Form::text;
    }
    m_destination->setEnabled(!m_rule.leave);
    m_category->setEnabled(!m_rule.leave);
    m_identical->setEnabled(!m_rule.leave);
    emit edited(m_rule);
}
