#include "run_row_delegate.h"

#include "providers/run_history_model.h"
#include "status_bar.h"
#include "theme/app_theme.h"
#include "widgets/text_style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>

namespace {

constexpr int padding = 10;
constexpr int lineGap = 2;
constexpr int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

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

std::vector<RunRowDelegate::Line> RunRowDelegate::layout(const QStyleOptionViewItem &option,
                                                         const QModelIndex &index, QPoint origin,
                                                         int width) const
{
    const QString result = index.data(RunHistoryModel::resultRole).toString();
    const std::pair<int, TextStyle> parts[] = {
        {RunHistoryModel::headingRole, {14, QFont::DemiBold, AppTheme::darkSlate}},
        {RunHistoryModel::originRole, {13, QFont::Normal, AppTheme::textGrey}},
        {RunHistoryModel::resultRole, {13, QFont::DemiBold, StatusBar::statusColor(result).rgba()}},
        {RunHistoryModel::countsRole, {13, QFont::Normal, AppTheme::mutedGrey}},
        {RunHistoryModel::undoStateRole, {13, QFont::Normal, AppTheme::textGrey, true}},
    };
    std::vector<Line> lines;
    const int textWidth = std::max(1, width - 2 * padding);
    int top = origin.y() + padding;
    for (const auto &[role, style] : parts) {
        const QString text = index.data(role).toString();
        if (text.isEmpty())
            continue;
        const QFont font = fontOf(option.font, style);
        const QRect bounds = QFontMetrics(font).boundingRect(QRect(0, 0, textWidth, 1 << 20), flags, text);
        lines.push_back(
            {text, font, QColor(style.color), QRect(origin.x() + padding, top, textWidth, bounds.height())});
        top += bounds.height() + lineGap;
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
        painter->setFont(line.font);
        painter->setPen(line.color);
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
