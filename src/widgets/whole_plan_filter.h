#pragma once

#include <QSortFilterProxyModel>

// The rows of a WholePlanModel whose file name holds the search text, of one category or of the
// files left in place, or all of them.
class WholePlanFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    // Stands for the files that stay where they are, in place of a category's name.
    static QString leftInPlace() { return QStringLiteral("\x01left"); }

    explicit WholePlanFilter(QObject *parent = nullptr);

    void setSearch(const QString &text);
    // A category's display name, leftInPlace(), or empty for every row.
    void setCategory(const QString &category);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_search;
    QString m_category;
};
