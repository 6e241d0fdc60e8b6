#include "text_style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>

namespace {

// The application font with its family resolved, and the weights of that family's upright faces.
struct ResolvedFamily
{
    QFont base;
    QList<int> faceWeights;

    explicit ResolvedFamily(const QFont &probe)
        : base(QApplication::font())
    {
        // The family the system draws the probe with: an alias such as "Sans Serif" is resolved by
        // the system for every font asked for otherwise.
        const QString family = QFontInfo(probe).family();
        base.setFamilies({family});
        const QStringList styles = QFontDatabase::styles(family);
        for (const QString &style : styles) {
            if (!QFontDatabase::italic(family, style))
                faceWeights << QFontDatabase::weight(family, style);
        }
    }

    // The face the font database picks for a weight is the one of the nearest weight; where two
    // are as near, or a weight from bold up would be drawn with a lighter face and so emboldened,
    // the weight stays as it is.
    int drawnWeight(int weight) const
    {
        int distance = std::numeric_limits<int>::max();
        QList<int> nearest;
        for (const int face : faceWeights) {
            const int away = std::abs(face - weight);
            if (away < distance) {
                distance = away;
                nearest = {face};
            } else if (away == distance && !nearest.contains(face)) {
                nearest << face;
            }
        }
        if (nearest.size() != 1 || (nearest.front() >= QFont::Bold) != (weight >= QFont::Bold))
            return weight;
        return nearest.front();
    }
};

} // namespace

QFont TextStyle::font() const
{
    QFont styled = QApplication::font();
    styled.setPixelSize(pixelSize);
    styled.setWeight(weight);
    styled.setItalic(italic);
    static const ResolvedFamily family(styled);
    styled = family.base;
    styled.setPixelSize(pixelSize);
    styled.setWeight(static_cast<QFont::Weight>(family.drawnWeight(weight)));
    styled.setItalic(italic);
    return styled;
}

void TextStyle::applyTo(QWidget *widget) const
{
    widget->setFont(font());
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
