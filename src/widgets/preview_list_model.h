#pragma once

#include <QAbstractListModel>

class FileMoveOperation;
class SortingProvider;

// The first planned moves of the plan, at most 20, as list rows. Each row reads its entry of the
// live plan by position when the view asks for it, which it does only for rows on screen.
class PreviewListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int maximumRows = 20;

    enum Role
    {
        fileNameRole = Qt::UserRole + 1,
        categoryNameRole,
        categoryIconRole,
        categoryColorRole,
        sizeTextRole,
    };

    explicit PreviewListModel(SortingProvider &provider, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Brings the rows in line with the plan: adds or removes rows at the end and marks the rest as
    // changed, so that the view keeps its scroll position.
    void refresh();

private:
    static QString where(const FileMoveOperation &move);

    SortingProvider &m_provider;
    int m_rows = 0;
};
