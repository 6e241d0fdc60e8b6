#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Size, weight, colour and slant of a piece of text, set on a widget's font and palette.
struct TextStyle
{
    int pixelSize = 14;
    QFont::Weight weight = QFont::Normal;
    QRgb color = 0xFF000000;
    bool italic = false;

    // The style's font, derived from the one application font whose family and faces are resolved
    // once. A weight that the family draws with the face of another weight is asked for as that
    // one: the text looks the same, and each face and size is one font engine, and one font match
    // by the system, fewer.
    QFont font() const;
    void applyTo(QWidget *widget) const;
    QLabel *label(const QString &text, QWidget *parent) const;
};
