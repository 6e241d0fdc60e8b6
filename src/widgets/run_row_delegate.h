#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QHash>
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
    std::vector<Line> layout(const QModelIndex &index, QPoint origin, int width) const;
    int rowWidth(const QStyleOptionViewItem &option) const;
    // Of each line's font, made once: a thousand rows are measured in one layout.
    const std::vector<QFontMetrics> &metrics() const;
    int heightOf(const QFontMetrics &metrics, std::size_t style, const QString &text, int width) const;

    // Lines measured before are kept up to this many, then measured anew.
    static constexpr qsizetype cacheLimit = 20000;
    static constexpr int kerningSlack = 2;

    QAbstractItemView *m_view;
    mutable std::vector<QFont> m_fonts; // of each line
    mutable std::vector<QFontMetrics> m_metrics;
    mutable std::vector<QChar> m_widestDigits; // of each line's font
    mutable QHash<QString, int> m_advances;    // of each line's style and text, on one line
    mutable QHash<QString, int> m_wrapped;     // the height of a line that wraps, by the width too
};
