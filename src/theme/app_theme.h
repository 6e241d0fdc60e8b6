#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QApplication;

// The application-wide looks. The program always applies the light one, whatever the system's
// appearance; the dark one is kept complete so that a switch has a finished look to go to.
class AppTheme
{
public:
    // Colours the cards set themselves, shared so that every card uses the same values.
    static constexpr QRgb primary = 0xFF5B8DEF;
    static constexpr QRgb secondary = 0xFFE85D75;
    static constexpr QRgb background = 0xFFF8F9FA;
    static constexpr QRgb darkSlate = 0xFF2C3E50;
    static constexpr QRgb textGrey = 0xFF757575;
    static constexpr QRgb mutedGrey = 0xFF616161;
    static constexpr QRgb dimGrey = 0xFF9E9E9E;
    static constexpr QRgb lightGrey = 0xFFBDBDBD;
    static constexpr QRgb borderGrey = 0xFFE0E0E0;
    static constexpr QRgb dividerGrey = 0xFFEEEEEE;
    static constexpr QRgb fieldFill = 0xFFFAFAFA;
    static constexpr QRgb success = 0xFF27AE60;
    static constexpr QRgb warning = 0xFFF39C12;
    static constexpr QRgb danger = 0xFFE74C3C;
    // Every focus indicator: about 10:1 against white, 3:1 against the accent blue.
    static constexpr QRgb focusRing = 0xFF23407A;
    // The sort button's text and spinner while it is busy, on its light blue fill.
    static constexpr QRgb busyInk = 0xFF2B56B0;
    // The text and icons of the light and outlined buttons: about 7:1 against white.
    static constexpr QRgb controlInk = 0xFF2B56B0;

    // Both are built on first use and shared for the life of the program.
    static const AppTheme &lightTheme();
    static const AppTheme &darkTheme();

    const QPalette &palette() const { return m_palette; }
    const QString &styleSheet() const { return m_styleSheet; }

    // Sets the style, palette and component looks of the whole application. The style is Fusion
    // everywhere, so that no platform style repaints the window in the system's own colours.
    void apply(QApplication &application) const;

    // A colour with the given opacity, as the tinted panels and tiles use it.
    static QColor withOpacity(QRgb color, qreal opacity);

private:
    AppTheme(QPalette palette, QString styleSheet);

    QPalette m_palette;
    QString m_styleSheet;
};
