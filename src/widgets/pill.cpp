#include "pill.h"

#include "text_style.h"
#include "theme/app_theme.h"

#include <QPainter>

Pill::Pill(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(12, 4, 12, 4);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    TextStyle{13, QFont::DemiBold, AppTheme::primary}.applyTo(this);
}

void Pill::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::withOpacity(AppTheme::primary, 0.1));
        // A radius beyond half the height would bend the ends back in; the capsule keeps round ends.
        const qreal radius = std::min<qreal>(20, height() / 2.0);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    QLabel::paintEvent(event);
}
