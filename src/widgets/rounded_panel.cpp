/*
 * Paints a rounded, filled rectangle over the whole widget, adding a border when its colour is
 * valid.
 */
#include "rounded_panel.h"

#include <QPainter>

RoundedPanel::RoundedPanel(const QColor &fill, const QColor &border, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_border(border)
    , m_radius(radius)
{}

void RoundedPanel::setBorder(const QColor &border, qreal width)
{
    m_border = border;
    m_borderWidth = width;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_fill);
    if (m_border.isValid()) {
        // A pen is centred on its path, so the path moves in by half the width: a border of 3
        // insets 1.5, which keeps the stroke from being clipped at the widget's edge.
        const qreal inset = m_borderWidth / 2;
        painter.setPen(QPen(m_border, m_borderWidth));
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_radius, m_radius);
    } else {
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }
}
