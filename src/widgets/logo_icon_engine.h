#pragma once

#include <QIconEngine>
#include <QList>

// Tidora's logo as an icon in the sizes drawn from it at build time. A picture is read only when a
// size is asked for, and then only the smallest one that is large enough, so that showing the
// logo at 48 points never decodes the large original.
class LogoIconEngine : public QIconEngine
{
public:
    LogoIconEngine();

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;

private:
    QList<int> m_sizes;
};
