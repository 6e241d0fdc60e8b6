#pragma once

#include "models/file_move_operation.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QString>

// Every file of a plan as a table row: its name, where it goes under the name it will have (a
// numbered one where its own is taken), its size, and the files of the folder that stay in place
// with the reason. The rows are worked out by build(), which reads the folder and so belongs on a
// worker thread.
class WholePlanModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        fileColumn,
        destinationColumn,
        sizeColumn,
        columnCount_
    };
    enum Role
    {
        categoryRole = Qt::UserRole + 1, // the category's display name; empty for a file left in place
        leftInPlaceRole,
    };

    struct Row
    {
        QString fileName;
        QString destination; // "Pictures/dup_1.jpg", or why the file stays
        QString category;    // empty for a file left in place
        QString sizeText;
        qint64 size = 0;
        QRgb color = 0;
        bool leftInPlace = false;
    };

    explicit WholePlanModel(QObject *parent = nullptr);

    // The rows of the plan of `folder`: the planned files by name, then the folder's files that
    // stay where they are.
    static QList<Row> build(const QList<FileMoveOperation> &plan, const QString &folder);

    void setRows(QList<Row> rows);
    const QList<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<Row> m_rows;
};
