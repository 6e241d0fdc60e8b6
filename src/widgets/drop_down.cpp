#include "drop_down.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QWheelEvent>

namespace {

constexpr int padding = 12;
constexpr int chevronSize = 20;
constexpr int boxHeight = 40;

} // namespace

DropDown::DropDown(QWidget *parent)
    : QComboBox(parent)
{
    // Reached with Tab only: a choice made with the mouse leaves no focus border behind, and turning
    // the wheel over it does not give it the focus either.
    setFocusPolicy(Qt::TabFocus);
    // Kept apart from the widget's font: a font change makes the combo box build its pop-up list at
    // once, a dozen widgets for the window to make and style at start for a list that may never open.
    m_text = font();
    m_text.setPixelSize(14);
}

void DropDown::showPopup()
{
    view()->setFont(m_text);
    QComboBox::showPopup();
}

QSize DropDown::sizeHint() const
{
    const QFontMetrics metrics(m_text);
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    return {padding + widest + 8 + chevronSize + padding, boxHeight};
}

QSize DropDown::minimumSizeHint() const
{
    return {padding + chevronSize + padding, boxHeight};
}

void DropDown::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const bool focused = hasFocus();
    const qreal border = focused ? 2 : 1;
    painter.setPen(QPen(focused ? QColor(AppTheme::focusRing) : QColor(AppTheme::borderGrey), border));
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(AppTheme::fieldFill));
    painter.drawRoundedRect(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2), 12,
                            12);

    const QColor ink = isEnabled() ? QColor(AppTheme::darkSlate) : AppTheme::withOpacity(0xFF000000, 0.38);
    const QRect chevron(width() - padding - chevronSize, (height() - chevronSize) / 2, chevronSize,
                        chevronSize);
    const QRect text(padding, 0, chevron.left() - 8 - padding, height());
    painter.setPen(ink);
    painter.setFont(m_text);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(m_text).elidedText(currentText(), Qt::ElideRight, text.width()));
    MaterialIcons::paint(painter, chevron, u"expand_more", chevronSize,
                         isEnabled() ? QColor(AppTheme::textGrey) : ink);
}

void DropDown::wheelEvent(QWheelEvent *event)
{
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}
