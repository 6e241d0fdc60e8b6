/*
 * Paints one named icon through MaterialIcons, using the widget's fixed square for both the area
 * and the icon size; setIcon() schedules a repaint just when the name or colour differs.
 */
#include "icon_view.h"

#include "theme/material_icons.h"

#include <QPainter>

IconView::IconView(const QString &name, int pixelSize, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_color(color)
{
    setFixedSize(pixelSize, pixelSize);
}

void IconView::setIcon(const QString &name, const QColor &color)
{
    if (name == m_name && color == m_color)
        return;
    m_name = name;
    m_color = color;
    update();
}

void IconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    MaterialIcons::paint(painter, rect(), m_name, height(), m_color);
}
