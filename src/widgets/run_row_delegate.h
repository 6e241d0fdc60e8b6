#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QStyledItemDelegate>
#include <vector>

class QAbstractItemView;

// Draws one run of the history in the main window's type: the date and folder, what started it,
// its result in the status line's colour, its counts per category and its undo, each wrapped to
// the list's width rather than cut, so that no part of a long summary is hidden.
class RunRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The view whose width the lines wrap to.
    explicit RunRowDelegate(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Line
    {
        QString text;
        std::size_t style; // which of the row's lines it is
        QRect rect;
    };
    // The row's lines laid out in a row `width` wide whose top left corner is `origin`.
    std::vector<Line> layout(const QStyleOptionViewItem &option, const QModelIndex &index, QPoint origin,
                             int width) const;
    int rowWidth(const QStyleOptionViewItem &option) const;
    const std::vector<QFontMetrics> &metricsFor(const QFont &base) const;

    QAbstractItemView *m_view;
    mutable QFont m_base;
    mutable std::vector<QFont> m_fonts; // of each line, from the list's font
    mutable std::vector<QFontMetrics> m_metrics;
};
