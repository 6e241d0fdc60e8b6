/*
 * Needs no paint code: the line is the widget's own background, one point high.
 */
#include "divider.h"

#include "theme/app_theme.h"

Divider::Divider(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setAutoFillBackground(true);
    QPalette colour = palette();
    colour.setColor(QPalette::Window, QColor(AppTheme::dividerGrey));
    setPalette(colour);
}
