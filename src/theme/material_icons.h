#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringView>

class QPainter;

// The Material icon font compiled into the program's resources, with the code points of the icons
// the program shows, looked up by the icon's name in that set.
class MaterialIcons
{
public:
    // True when the icon is in the table and the font has its outline.
    static bool drawable(QStringView name);

    // Draws the icon `pixelSize` high, centred in `box`; a name outside the table draws a blank page.
    static void paint(QPainter &painter, const QRectF &box, QStringView name, qreal pixelSize,
                      const QColor &color);

    static QPixmap pixmap(QStringView name, int pixelSize, const QColor &color, qreal devicePixelRatio = 1.0);
    // An icon whose disabled look is drawn in its own colour instead of the style's greying.
    static QIcon icon(QStringView name, int pixelSize, const QColor &color, const QColor &disabledColor);
};
