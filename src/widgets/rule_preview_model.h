#pragma once

#include <QAbstractTableModel>

class RulesEditor;
struct RulePreviewRow;

// The rules window's preview: every file of the chosen folder, the rule that takes it, why each rule
// above it did not, and where it would go.
class RulePreviewModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        fileColumn,
        ruleColumn,
        destinationColumn,
        whyColumn,
        columnCount_
    };

    explicit RulePreviewModel(const RulesEditor &editor, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Every rule up to the one that took the file, each condition with a tick or a cross.
    QString details(int row) const;
    QString ruleText(const RulePreviewRow &row) const;
    QString destinationText(const RulePreviewRow &row) const;
    QString whyText(const RulePreviewRow &row) const;

private:
    void refresh();

    const RulesEditor &m_editor;
};
