#pragma once

#include <QStyledItemDelegate>

// Draws one planned move: the category's icon on a tinted tile, "Moving: " and the file name, cut
// in its middle when it is too long, and under it the category and the size. A cut name is shown
// whole in the row's tooltip.
class PreviewRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int rowHeight = 64;
    static constexpr int rowGap = 8;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The file name as a row of the option's size shows it.
    static QString shownName(const QStyleOptionViewItem &option, const QString &name);
};
