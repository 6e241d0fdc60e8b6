/*
 * Serves the logo by picking a stored side, reading that picture, scaling it to the request and
 * caching the result. paint() goes through pixmap() as well, so drawing and direct requests share
 * the cache.
 */
#include "logo_icon_engine.h"

#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

// Must stay in ascending order: the search takes the first side that is large enough, and the last
// entry stands for the unnumbered file.
LogoIconEngine::LogoIconEngine()
    : m_sizes{16, 24, 32, 48, 64, 128, 256, 512}
{}

QPixmap LogoIconEngine::pixmap(const QSize &size, QIcon::Mode, QIcon::State)
{
    // The longer side decides: 100x60 picks 128, while 600x600 exceeds them all and keeps 512.
    const int wanted = std::max(size.width(), size.height());
    int chosen = m_sizes.last();
    for (const int side : m_sizes) {
        if (side >= wanted) {
            chosen = side;
            break;
        }
    }
    const QString path = chosen == m_sizes.last() ? QStringLiteral(":/assets/images/logo.png")
                                                  : QStringLiteral(":/assets/images/logo-%1.png").arg(chosen);
    // Keyed by the requested size, not the chosen side, because the cached picture is already
    // scaled.
    const QString key = QStringLiteral("tidora-logo-%1x%2").arg(size.width()).arg(size.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // The format is known, so no image plugin is loaded to guess it.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    pixmap = QPixmap::fromImage(reader.read());
    if (!pixmap.isNull() && pixmap.size() != size)
        pixmap = pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void LogoIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    // Works in device pixels: a 48-point rect at ratio 2 asks for 96, which is scaled down from
    // the 128 picture.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap picture = pixmap(rect.size() * ratio, mode, state);
    picture.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect, picture);
}

QList<QSize> LogoIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    QList<QSize> sizes;
    for (const int side : m_sizes)
        sizes.append(QSize(side, side));
    return sizes;
}

QIconEngine *LogoIconEngine::clone() const
{
    return new LogoIconEngine(*this);
}
