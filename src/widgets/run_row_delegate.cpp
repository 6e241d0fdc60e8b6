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

const std::vector<QFontMetrics> &RunRowDelegate::metrics() const
{
    if (m_metrics.empty()) {
        for (const TextStyle &style : lineStyles()) {
            m_fonts.push_back(style.font());
            m_metrics.emplace_back(m_fonts.back());
            QChar widest = u'0';
            for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
                if (m_metrics.back().horizontalAdvance(QChar(digit)) >
                    m_metrics.back().horizontalAdvance(widest))
                    widest = QChar(digit);
            }
            m_widestDigits.push_back(widest);
        }
    }
    return m_metrics;
}

// Shaping the text is what measuring costs, and each width change measures every row again. Runs
// repeat their lines but for their numbers ("Sorted 12 files", the date), so a line is shaped once
// with each digit as the widest one: what fits so fits as it is. Only a line that may not fit is
// measured as it is, once per width.
int RunRowDelegate::heightOf(const QFontMetrics &metrics, std::size_t style, const QString &text,
                             int width) const
{
    if (m_advances.size() > cacheLimit || m_wrapped.size() > cacheLimit) {
        m_advances.clear();
        m_wrapped.clear();
    }
    QString shape = text;
    for (QChar &c : shape) {
        if (c.isDigit())
            c = m_widestDigits[style];
    }
    const QString line = QString::number(style) + u'\n' + shape;
    auto advance = m_advances.constFind(line);
    if (advance == m_advances.cend())
        advance = m_advances.insert(line, metrics.horizontalAdvance(shape));
    // Room for kerning, which may differ between digits and their neighbours.
    if (*advance + kerningSlack <= width)
        return metrics.height();
    const QString wrapped = QString::number(style) + u'\n' + QString::number(width) + u'\n' + text;
    auto height = m_wrapped.constFind(wrapped);
    if (height == m_wrapped.cend())
        height = m_wrapped.insert(wrapped,
                                  metrics.boundingRect(QRect(0, 0, width, 1 << 20), flags, text).height());
    return *height;
}

std::vector<RunRowDelegate::Line> RunRowDelegate::layout(const QModelIndex &index, QPoint origin,
                                                         int width) const
{
    static constexpr int roles[] = {RunHistoryModel::headingRole, RunHistoryModel::originRole,
                                    RunHistoryModel::resultRole, RunHistoryModel::countsRole,
                                    RunHistoryModel::undoStateRole};
    const std::vector<QFontMetrics> &metrics = this->metrics();
    std::vector<Line> lines;
    const int textWidth = std::max(1, width - 2 * padding);
    int top = origin.y() + padding;
    for (std::size_t i = 0; i < std::size(roles); ++i) {
        const QString text = index.data(roles[i]).toString();
        if (text.isEmpty())
            continue;
        const int height = heightOf(metrics[i], i, text, textWidth);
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
    for (const Line &line : layout(index, option.rect.topLeft(), option.rect.width())) {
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
    const std::vector<Line> lines = layout(index, QPoint(0, 0), width);
    const int bottom = lines.empty() ? 0 : lines.back().rect.bottom() + 1;
    return QSize(width, bottom + padding);
}
