/*
 * Draws the logo clipped to a rounded square, or a gradient with an icon when no pixmap can be
 * had. The clip is set before either is drawn, so both get the same corners.
 */
#include "logo_view.h"

#include "logo_icon_engine.h"
#include "theme/material_icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int side = 48;
constexpr qreal radius = 12;
constexpr int sparkleSize = 28;

} // namespace

LogoView::LogoView(const QIcon &image, QWidget *parent)
    : QWidget(parent)
    , m_image(image)
{
    setFixedSize(side, side);
    setAccessibleName(tr("Tidora logo"));
}

QIcon LogoView::tidoraLogo()
{
    // QIcon takes ownership of the engine.
    return QIcon(new LogoIconEngine);
}

void LogoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), radius, radius);
    painter.setClipPath(clip);

    // An icon that is set can still yield a null pixmap, for instance when its picture cannot be
    // read; the gradient then steps in as well.
    const QPixmap image = m_image.isNull() ? QPixmap() : m_image.pixmap(size(), devicePixelRatioF());
    if (!image.isNull()) {
        // Covers the square with the aspect ratio kept; whatever overhangs is cut off.
        const QSizeF shown = image.deviceIndependentSize();
        // A 96x48 picture stays 96x48 here, so the target starts at x = -24 and the clip cuts 24
        // points from each side.
        const QSizeF covered = shown.scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target(QPointF((width() - covered.width()) / 2, (height() - covered.height()) / 2),
                            covered);
        painter.drawPixmap(target, image, QRectF(image.rect()));
        return;
    }

    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
    gradient.setColorAt(0.0, QColor(0xFF667EEA));
    gradient.setColorAt(0.5, QColor(0xFF764BA2));
    gradient.setColorAt(1.0, QColor(0xFFF093FB));
    painter.fillRect(rect(), gradient);
    MaterialIcons::paint(painter, rect(), u"auto_awesome", sparkleSize, Qt::white);
}
