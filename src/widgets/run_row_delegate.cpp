#include "run_row_delegate.h"

#include "providers/run_history_model.h"
#include "status_bar.h"
#include "theme/app_theme.h"
#include "widgets/text_style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <array>

namespace {

constexpr int padding = 10;
constexpr int lineGap = 2;
constexpr int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// The heading, what started the run, its result, its counts and its undo.
constexpr std::size_t resultLine = 2;

const std::array<TextStyle, 5> &lineStyles()
{
    static const std::array<TextStyle, 5> styles{{
        {14, QFont::DemiBold, AppTheme::darkSlate},
        {13, QFont::Normal, AppTheme::textGrey},
        {13, QFont::DemiBold, AppTheme::success},
        {13, QFont::Normal, AppTheme::mutedGrey},
        {13, QFont::Normal, AppTheme::textGrey, true},
    }};
    return styles;
}

QFont fontOf(const QFont &base, const TextStyle &style)
{
    QFont font(base);
    font.setPixelSize(style.pixelSize);
    font.setWeight(style.weight);
    font.setItalic(style.italic);
    return font;
}

} // namespace

RunRowDelegate::RunRowDelegate(QAbstractItemView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{}

int RunRowDelegate::rowWidth(const QStyleOptionViewItem &option) const
{
    // The list lays its rows out the width of its viewport; an option without a width asks before
    // the first layout.
    const int width = m_view->viewport()->width();
    return width > 0 ? width : option.rect.width();
}

const std::vector<QFontMetrics> &RunRowDelegate::metricsFor(const QFont &base) const
{
    // Made once for the list's font: a thousand rows are measured in one layout.
    if (m_metrics.empty() || base != m_base) {
        m_base = base;
        m_fonts.clear();
        m_metrics.clear();
        for (const TextStyle &style : lineStyles()) {
            m_fonts.push_back(fontOf(base, style));
            m_metrics.emplace_back(m_fonts.back());
        }
    }
    return m_metrics;
}

std::vector<RunRowDelegate::Line> RunRowDelegate::layout(const QStyleOptionViewItem &option,
                                                         const QModelIndex &index, QPoint origin,
                                                         int width) const
{
    static constexpr int roles[] = {RunHistoryModel::headingRole, RunHistoryModel::originRole,
                                    RunHistoryModel::resultRole, RunHistoryModel::countsRole,
                                    RunHistoryModel::undoStateRole};
    const std::vector<QFontMetrics> &metrics = metricsFor(option.font);
    std::vector<Line> lines;
    const int textWidth = std::max(1, width - 2 * padding);
    int top = origin.y() + padding;
    for (std::size_t i = 0; i < std::size(roles); ++i) {
        const QString text = index.data(roles[i]).toString();
        if (text.isEmpty())
            continue;
        // Most lines fit on one: they need no wrapping to be measured.
        const int height =
            metrics[i].horizontalAdvance(text) <= textWidth
                ? metrics[i].height()
                : metrics[i].boundingRect(QRect(0, 0, textWidth, 1 << 20), flags, text).height();
        lines.push_back({text, i, QRect(origin.x() + padding, top, textWidth, height)});
        top += height + lineGap;
    }
    return lines;
}

void RunRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    QStyleOptionViewItem panel(option);
    initStyleOption(&panel, index);
    panel.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);
    painter->save();
    for (const Line &line : layout(option, index, option.rect.topLeft(), option.rect.width())) {
        const TextStyle &style = lineStyles()[line.style];
        // The result in the colour the status line gave it.
        const QColor color =
            line.style == resultLine ? StatusBar::statusColor(line.text) : QColor(style.color);
        painter->setFont(m_fonts[line.style]);
        painter->setPen(color);
        painter->drawText(line.rect, flags, line.text);
    }
    painter->restore();
}

QSize RunRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int width = rowWidth(option);
    const std::vector<Line> lines = layout(option, index, QPoint(0, 0), width);
    const int bottom = lines.empty() ? 0 : lines.back().rect.bottom() + 1;
    return QSize(width, bottom + padding);
}
