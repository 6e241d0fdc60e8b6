/*
 * Paints a rounded background in its constructor's colours, taking an invalid border colour to
 * mean no outline.
 */
#include "rounded_panel.h"

#include <QPainter>

RoundedPanel::RoundedPanel(const QColor &fill, const QColor &border, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_border(border)
    , m_radius(radius)
{}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_fill);
    if (m_border.isValid()) {
        painter.setPen(QPen(m_border, 1));
        // Half a pixel further in, the outline lies whole within the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    } else {
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }
}
