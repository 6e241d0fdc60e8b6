/*
 * Shows the rows of a plan that match both the chosen category and the search text, and sorts by
 * the model's UserRole, so that sizes are ordered by bytes and not by their text.
 */
#include "whole_plan_filter.h"

#include "whole_plan_model.h"

WholePlanFilter::WholePlanFilter(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setSortRole(Qt::UserRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

void WholePlanFilter::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    invalidateRowsFilter();
}

void WholePlanFilter::setCategory(const QString &category)
{
    if (category == m_category)
        return;
    m_category = category;
    invalidateRowsFilter();
}

bool WholePlanFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    // The source must be a WholePlanModel: its rows are read directly, without a QVariant for
    // each.
    const auto *model = static_cast<const WholePlanModel *>(sourceModel());
    const WholePlanModel::Row &row = model->rows().at(sourceRow);
    if (m_category == leftInPlace() && !row.leftInPlace)
        return false;
    if (!m_category.isEmpty() && m_category != leftInPlace() && row.category != m_category)
        return false;
    return m_search.isEmpty() || row.fileName.contains(m_search, Qt::CaseInsensitive);
}
