#pragma once

#include "services/rules/rule_file_draft.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The selected rule's name, conditions, action, destination and what becomes of identical files;
// every edit is told at once.
class RuleForm : public QWidget
{
    Q_OBJECT

public:
    explicit RuleForm(QWidget *parent = nullptr);

    // Shows a rule, keeping the field being typed in where the rule is the one shown.
    void showRule(const RuleDraft &rule, const QStringList &categories);
    void clear();
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *destinationField() const { return m_destination; }
    QTableWidget *conditionTable() const { return m_conditions; }
    QComboBox *identicalField() const { return m_identical; }

signals:
    void edited(const RuleDraft &rule);

private:
    void rebuildConditions();
    void setConditionRow(int row, const DraftEntry &entry);
    void readFields();
    QLineEdit *valueField(int row) const;
    QComboBox *keyField(int row) const;

    RuleDraft m_rule;
    bool m_showing = false;
    QLineEdit *m_name = nullptr;
    QTableWidget *m_conditions = nullptr;
    QPushButton *m_addCondition = nullptr;
    QPushButton *m_removeCondition = nullptr;
    QComboBox *m_action = nullptr;
    QLineEdit *m_destination = nullptr;
    QComboBox *m_category = nullptr;
    QComboBox *m_identical = nullptr;
};
