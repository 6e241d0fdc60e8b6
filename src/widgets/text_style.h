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

    void applyTo(QWidget *widget) const;
    QLabel *label(const QString &text, QWidget *parent) const;
};
