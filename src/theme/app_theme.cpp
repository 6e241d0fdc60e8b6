/*
 * Builds the light and the dark look and puts one of them on the application. Each look pairs a
 * palette, which paletteFor derives from the few colours of a Scheme, with a style sheet; the dark
 * one passes no rules of its own and rests on its palette and AppStyle. The two accessors build
 * their theme once and return the same object after that. apply then sets style, palette and sheet
 * together, so a change of look replaces all three.
 */
#include "app_theme.h"

#include "app_style.h"

#include <QApplication>

namespace {

// Filled by position in lightTheme and darkTheme. All the members have the same type, so the
// compiler does not notice two values swapped or a member moved. Each "on" colour is that of text
// lying on the colour it is named after.
struct Scheme
{
    QRgb primary, onPrimary, surface, onSurface, background, onBackground, error;
};

// setColor without a colour group writes the active, inactive and disabled groups alike. The
// disabled text colours therefore have to come last, or the general ones would overwrite them.
QPalette paletteFor(const Scheme &scheme)
{
    QPalette palette;
    const QColor onSurface(scheme.onSurface);
    palette.setColor(QPalette::Window, scheme.background);
    palette.setColor(QPalette::WindowText, scheme.onBackground);
    palette.setColor(QPalette::Base, scheme.surface);
    palette.setColor(QPalette::AlternateBase, scheme.background);
    palette.setColor(QPalette::Text, onSurface);
    palette.setColor(QPalette::Button, scheme.surface);
    palette.setColor(QPalette::ButtonText, onSurface);
    palette.setColor(QPalette::BrightText, scheme.error);
    palette.setColor(QPalette::Highlight, scheme.primary);
    palette.setColor(QPalette::HighlightedText, scheme.onPrimary);
    palette.setColor(QPalette::Link, scheme.primary);
    palette.setColor(QPalette::ToolTipBase, scheme.surface);
    palette.setColor(QPalette::ToolTipText, onSurface);
    // Derived from the text colour, so the placeholder is a faded black in the light look and a
    // faded white in the dark one.
    palette.setColor(QPalette::PlaceholderText, AppTheme::withOpacity(scheme.onSurface, 0.6));
    // Fusion draws bevels from these; tying them to the surface keeps its frames flat and light.
    palette.setColor(QPalette::Light, QColor(scheme.surface).lighter(110));
    // darker divides the brightness by the factor in percent. From a white surface, 105 gives a
    // grey of about 243, 125 gives 204 and 150 gives 170, so the four bevel roles run from light
    // to dark.
    palette.setColor(QPalette::Midlight, QColor(scheme.surface).darker(105));
    palette.setColor(QPalette::Mid, QColor(scheme.surface).darker(125));
    palette.setColor(QPalette::Dark, QColor(scheme.surface).darker(150));
    // Black at 60 of 255, about a quarter opaque, whatever the scheme.
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0, 60));
    const QColor disabledText = AppTheme::withOpacity(scheme.onSurface, 0.38);
    // Only text fades when disabled; the fills stay as they are in the other groups.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

// Cards, the window's buttons and text fields take their shape from here, so that no card sets its
// own radius or border. A button keeps a transparent 2-point border in every state: focus only
// colours it, and the button does not change size when it takes the focus. Every rule names the
// window's own classes, so that a dialog the window opens keeps the platform's look.
const char lightStyleSheet[] = R"(
Card {
    background-color: #FFFFFF;
    border: 1px solid #EEEEEE;
    border-radius: 16px;
}
AccentButton {
    background-color: #5B8DEF;
    color: #FFFFFF;
    border: 2px solid transparent;
    border-radius: 12px;
    padding: 14px 30px;
    font-size: 16px;
    font-weight: 600;
}
AccentButton:hover { background-color: #6C99F1; }
AccentButton:pressed { background-color: #4A7BDB; }
AccentButton:focus { border-color: #23407A; }
AccentButton:disabled {
    background-color: rgba(0, 0, 0, 31);
    color: rgba(0, 0, 0, 97);
}
AccentButton[busy="true"], AccentButton[busy="true"]:hover {
    background-color: #E3ECFC;
    color: #2B56B0;
}
AccentButton[busy="true"]:focus { border-color: #23407A; }
AccentButton[look="quiet"] {
    background-color: #FFFFFF;
    color: #B03A2E;
    border: 2px solid #E0E0E0;
    padding: 14px 22px;
}
AccentButton[look="quiet"]:hover { background-color: #FDF1F0; }
AccentButton[look="quiet"]:focus { border-color: #23407A; }
AccentButton[compact="true"] {
    padding-top: 8px;
    padding-bottom: 8px;
}
AccentButton[look="outlined"], AccentButton[look="light"] {
    background-color: #FFFFFF;
    color: #2B56B0;
    border: 2px solid #E0E0E0;
    padding: 8px 16px;
    font-size: 14px;
}
AccentButton[look="light"] {
    background-color: transparent;
    border-color: transparent;
    border-radius: 8px;
    padding: 6px 10px;
}
AccentButton[look="outlined"]:hover, AccentButton[look="light"]:hover { background-color: #EEF3FD; }
AccentButton[look="outlined"]:focus, AccentButton[look="light"]:focus { border-color: #23407A; }
AccentButton[look="outlined"]:disabled, AccentButton[look="light"]:disabled {
    background-color: #FFFFFF;
    color: rgba(0, 0, 0, 97);
}
Card QLineEdit {
    background-color: #FFFFFF;
    border: 1px solid #E0E0E0;
    border-radius: 12px;
    padding: 15px;
}
Card QLineEdit:focus {
    border: 2px solid #5B8DEF;
    padding: 14px;
}
Card PathField, Card PathField:focus {
    background-color: transparent;
    border: none;
    padding: 0px;
}
HistoryWindow { background-color: #F8F9FA; }
HistoryWindow Card QLineEdit { padding: 9px 12px; }
HistoryWindow Card QLineEdit:focus { padding: 8px 11px; }
HistoryWindow QListView {
    background-color: #FFFFFF;
    color: #2C3E50;
    border: 1px solid #E0E0E0;
    border-radius: 12px;
    padding: 6px;
    font-size: 13px;
    outline: 0;
}
HistoryWindow QListView:focus {
    border: 2px solid #23407A;
    padding: 5px;
}
HistoryWindow QListView::item {
    padding: 6px 8px;
    border-radius: 8px;
}
HistoryWindow QListView::item:hover { background-color: #F5F8FE; }
HistoryWindow QListView::item:selected {
    background-color: #E3ECFC;
    color: #2C3E50;
}
QScrollArea QScrollBar:vertical, HistoryWindow QScrollBar:vertical {
    background: transparent;
    width: 10px;
    margin: 2px;
}
QScrollArea QScrollBar::handle:vertical, HistoryWindow QScrollBar::handle:vertical {
    background: #C9CED4;
    border-radius: 3px;
    min-height: 32px;
}
QScrollArea QScrollBar::handle:vertical:hover, HistoryWindow QScrollBar::handle:vertical:hover { background: #AEB4BA; }
QScrollArea QScrollBar::add-line:vertical, QScrollArea QScrollBar::sub-line:vertical,
HistoryWindow QScrollBar::add-line:vertical, HistoryWindow QScrollBar::sub-line:vertical { height: 0; }
QScrollArea QScrollBar::add-page:vertical, QScrollArea QScrollBar::sub-page:vertical,
HistoryWindow QScrollBar::add-page:vertical, HistoryWindow QScrollBar::sub-page:vertical { background: transparent; }
QToolTip {
    color: #2C3E50;
    background-color: #FFFFFF;
    border: 1px solid #E0E0E0;
    padding: 4px;
}
)";

} // namespace

AppTheme::AppTheme(QPalette palette, QString styleSheet)
    : m_palette(std::move(palette))
    , m_styleSheet(std::move(styleSheet))
{}

const AppTheme &AppTheme::lightTheme()
{
    // In the order of Scheme: white text on the primary blue, white surfaces on a slightly grey
    // window, black text on both, and a red for errors. A function's static is initialised once,
    // even if two threads make the first call together.
    static const AppTheme theme(
        paletteFor({primary, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, background, 0xFF000000, 0xFFB00020}),
        QString::fromLatin1(lightStyleSheet));
    return theme;
}

const AppTheme &AppTheme::darkTheme()
{
    // Here the surface is lighter than the window behind it, and text on the primary colour is
    // black rather than white.
    static const AppTheme theme(
        paletteFor({primary, 0xFF000000, 0xFF1E1E1E, 0xFFFFFFFF, 0xFF121212, 0xFFFFFFFF, 0xFFCF6679}),
        QString());
    return theme;
}

void AppTheme::apply(QApplication &application) const
{
    // The application takes ownership of the style and deletes the one it had, so each call needs
    // a new AppStyle; a shared or static one would be deleted under its owner. The palette comes
    // after the style, so that the theme's colours are in force and not the style's defaults.
    application.setStyle(new AppStyle);
    application.setPalette(m_palette);
    application.setStyleSheet(m_styleSheet);
}

QColor AppTheme::withOpacity(QRgb color, qreal opacity)
{
    // This constructor ignores the alpha in the QRgb, so the opacity replaces it and is not
    // multiplied with it. Black at 0.38 gets an alpha of about 97 of 255, the same as rgba(0, 0,
    // 0, 97) for disabled buttons in the style sheet. The opacity has to lie between 0 and 1.
    QColor result(color);
    result.setAlphaF(static_cast<float>(opacity));
    return result;
}
