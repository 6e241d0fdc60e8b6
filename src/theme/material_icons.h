#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringView>

// The Material icon font compiled into the program's resources, with the code points of the icons
// the program shows, looked up by the icon's name in that set.
class MaterialIcons
{
public:
    static QFont font(int pixelSize);

    static bool contains(QStringView name);
    // The character of a named icon; a blank file page for a name outside the table.
    static QString glyph(QStringView name);

    static QPixmap pixmap(QStringView name, int pixelSize, const QColor &color, qreal devicePixelRatio = 1.0);
    // An icon whose disabled look is drawn in its own colour instead of the style's greying.
    static QIcon icon(QStringView name, int pixelSize, const QColor &color, const QColor &disabledColor);
};
