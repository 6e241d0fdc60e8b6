/*
 * Changes copies of a widget's font and palette and sets them back, so that attributes the style
 * does not name stay as they were.
 */
#include "text_style.h"

#include <QLabel>

void TextStyle::applyTo(QWidget *widget) const
{
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setItalic(italic);
    widget->setFont(font);
    QPalette palette = widget->palette();
    // A disabled widget keeps the theme's greyed text.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, QColor(color));
        palette.setColor(group, QPalette::Text, QColor(color));
    }
    widget->setPalette(palette);
}

QLabel *TextStyle::label(const QString &text, QWidget *parent) const
{
    auto *label = new QLabel(text, parent);
    // Otherwise QLabel would guess the format and could read tags in a text as markup.
    label->setTextFormat(Qt::PlainText);
    applyTo(label);
    return label;
}
