/*
 * Draws check box indicators by hand on top of Fusion and leaves nearly all other painting and
 * measuring to it. pixelMetric sets the room an indicator gets, and drawPrimitive paints the box,
 * its mark and its focus ring inside that room with colours from AppTheme, so the insets there
 * depend on the size given here.
 */
#include "app_style.h"

#include "app_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

constexpr int indicatorSize = 18;

} // namespace

AppStyle::AppStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        return indicatorSize;
    case PM_CheckBoxLabelSpacing:
        return 10;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    // A push button shows its focus by its border alone: the dotted box the base style would draw
    // around its label as well makes a second, fainter ring.
    if (element == PE_FrameFocusRect && qobject_cast<const QPushButton *>(widget))
        return;
    if (element != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool enabled = option->state & State_Enabled;
    // A partly checked box is filled like a checked one; only the mark drawn at the end tells them
    // apart.
    const bool checked = option->state & (State_On | State_NoChange);
    const QColor ink = enabled ? QColor(checked ? AppTheme::primary : AppTheme::textGrey)
                               : AppTheme::withOpacity(0xFF000000, 0.38);
    // Of 18 pixels this leaves a box of 14. The focus ring, 2 wide and centred 1 pixel in, covers
    // the outer 2 pixels and so touches the box without overlapping it.
    const QRectF box = QRectF(option->rect).adjusted(2, 2, -2, -2);

    // Both ways out below restore the painter, which the caller goes on using.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A ring around the box while it has the focus, which only the keyboard gives it, dark enough to
    // stand out from the white card.
    if (option->state & State_HasFocus) {
        painter->setPen(QPen(QColor(AppTheme::focusRing), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 4, 4);
    }
    if (!checked) {
        painter->setPen(QPen(ink, 2));
        painter->setBrush(Qt::NoBrush);
        // A pen paints half its width on either side of the path, so 1 pixel further in puts the
        // outline's outer edge where the filled box has its own.
        painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
        painter->restore();
        return;
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(ink);
    painter->drawRoundedRect(box, 3, 3);
    QPen tick(Qt::white, 2);
    tick.setCapStyle(Qt::RoundCap);
    tick.setJoinStyle(Qt::RoundJoin);
    painter->setPen(tick);
    painter->setBrush(Qt::NoBrush);
    if (option->state & State_NoChange) {
        // The dash takes the middle half of the box, 7 of 14 pixels.
        painter->drawLine(QPointF(box.left() + box.width() * 0.25, box.center().y()),
                          QPointF(box.right() - box.width() * 0.25, box.center().y()));
    } else {
        QPainterPath mark;
        // The points are fractions of the box, so the tick scales with it. In a box of 14 it runs
        // from about (3.1, 7.3) down to (5.9, 10.1) and up to (10.9, 4.2).
        mark.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
        mark.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
        mark.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
        painter->drawPath(mark);
    }
    painter->restore();
}
