#pragma once

#include <QStyledItemDelegate>

// Draws one planned move: the category's icon on a tinted tile, "Moving: " and the file name cut
// with an ellipsis, and under it the category and the size.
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
};
