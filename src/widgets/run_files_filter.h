#pragma once

#include <QSortFilterProxyModel>

// The files of a run that are of one kind (failed, restored, left alone) and whose row holds the
// search text, or all of them; failures in the danger colour.
class RunFilesFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit RunFilesFilter(QObject *parent = nullptr);

    // A RunFilesModel::Kind, or -1 for every file.
    void setKind(int kind);
    void setSearch(const QString &text);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    int m_kind = -1;
    QString m_search;
};
