/*
 * Narrows the list of a run's files to those that match both the chosen kind and the search text.
 * Each setter keeps its value and has the rows filtered again when it changed, while data() alters
 * just the colour and the tooltip on the way to the view.
 */
#include "run_files_filter.h"

#include "providers/run_files_model.h"
#include "theme/app_theme.h"

#include <QColor>

RunFilesFilter::RunFilesFilter(QObject *parent)
    : QSortFilterProxyModel(parent)
{}

void RunFilesFilter::setKind(int kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    invalidateRowsFilter();
}

void RunFilesFilter::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    invalidateRowsFilter();
}

bool RunFilesFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex row = sourceModel()->index(sourceRow, 0, sourceParent);
    // A negative kind, such as the initial -1, skips this test, so 0 filters like the other kinds.
    if (m_kind >= 0 && row.data(RunFilesModel::kindRole).toInt() != m_kind)
        return false;
    return m_search.isEmpty() || row.data().toString().contains(m_search, Qt::CaseInsensitive);
}

QVariant RunFilesFilter::data(const QModelIndex &index, int role) const
{
    // A failure reads in the colour the main window gives failures; a row cut to the list's width is
    // read whole in its tooltip.
    if (role == Qt::ForegroundRole && index.data(RunFilesModel::kindRole).toInt() == RunFilesModel::failed)
        return QColor(AppTheme::danger);
    if (role == Qt::ToolTipRole)
        return QSortFilterProxyModel::data(index, Qt::DisplayRole);
    return QSortFilterProxyModel::data(index, role);
}
