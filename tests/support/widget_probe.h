#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QLabel;
class QWidget;

// Looks at a window as a user would: the texts on screen, their colours and the pixels drawn.
namespace WidgetProbe {

// The first label under root showing exactly this text, or null.
QLabel *label(QWidget *root, const QString &text);
// Whether a label with exactly this text is shown under root (visible itself and all its parents).
bool shows(QWidget *root, const QString &text);
// The colour the widget draws its text in while enabled.
QColor textColor(const QWidget *widget);
// One pixel of the widget as it is drawn.
QColor pixel(QWidget *widget, int x, int y);
// Whether two colours differ by at most `tolerance` in every channel.
bool near(const QColor &a, const QColor &b, int tolerance = 6);

} // namespace WidgetProbe
