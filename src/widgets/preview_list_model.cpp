#include "preview_list_model.h"

#include "providers/sorting_provider.h"

#include <QColor>

PreviewListModel::PreviewListModel(SortingProvider &provider, QObject *parent)
    : QAbstractListModel(parent)
    , m_provider(provider)
{
    refresh();
}

// A rule's destination is shown as the folder it will be; the built-in table's, by its category.
QString PreviewListModel::where(const FileMoveOperation &move)
{
    return move.ruleName().isEmpty() && move.destinationFolder() == move.category().folderName
               ? move.category().displayName
               : move.destinationFolder();
}

int PreviewListModel::rowCount(const QModelIndex &parent) const
{
    // Entries have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : m_rows;
}

QVariant PreviewListModel::data(const QModelIndex &index, int role) const
{
    const auto &plan = m_provider.previewFiles();
    // The plan may have shrunk since the last refresh; such a row shows nothing until then.
    if (!index.isValid() || index.row() >= plan.size())
        return {};
    const FileMoveOperation &move = plan.at(index.row());
    const FileCategoryConfig &category = move.category();
    switch (role) {
    case Qt::DisplayRole:
    case fileNameRole:
        return move.fileName();
    case Qt::AccessibleTextRole:
        if (move.isPartialDownload())
            return tr("In use, left in place: %1, %2").arg(move.fileName(), move.formattedSize());
        if (!move.identicalTo().isEmpty())
            return tr("Identical to %1: %2, %3")
                .arg(move.identicalTo(), move.fileName(), move.formattedSize());
        // Read out, the folder goes by the name it has on disk: Images go into Pictures.
        return tr("Moving: %1 to the %2 folder, %3")
            .arg(move.fileName(), move.destinationFolder(), move.formattedSize());
    case categoryNameRole:
        return where(move);
    case categoryIconRole:
        return category.icon;
    case categoryColorRole:
        return QColor::fromRgba(category.color);
    case sizeTextRole:
        // A download under way keeps its row, so that the user sees why it stays.
        if (move.isPartialDownload())
            return tr("%1 · in use, left in place").arg(move.formattedSize());
        if (!move.identicalTo().isEmpty())
            return tr("%1 · identical to %2").arg(move.formattedSize(), move.identicalTo());
        return move.formattedSize();
    default:
        return {};
    }
}

void PreviewListModel::refresh()
{
    // With 5 rows shown and a plan of 30, this gives 20, and rows 5 to 19 are inserted.
    const int rows = static_cast<int>(std::min<qsizetype>(m_provider.previewFiles().size(), maximumRows));
    if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        // The count has to change between the begin and end calls, as views expect.
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
    // Entries can differ even when their number is the same, so the remaining rows are all
    // reported.
    if (m_rows > 0)
        emit dataChanged(index(0), index(m_rows - 1));
}
