/*
 * Finds labels by their exact text and reads colours, either from the palette or from a rendered
 * grab of the widget.
 */
#include "widget_probe.h"

#include <QLabel>
#include <QWidget>

namespace WidgetProbe {

QLabel *label(QWidget *root, const QString &text)
{
    const auto labels = root->findChildren<QLabel *>();
    for (QLabel *candidate : labels) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

bool shows(QWidget *root, const QString &text)
{
    const auto labels = root->findChildren<QLabel *>();
    for (QLabel *candidate : labels) {
        // isVisibleTo(root) does not tell whether root itself is shown, hence the separate
        // isVisible() check.
        if (candidate->text() == text && candidate->isVisibleTo(root) && root->isVisible())
            return true;
    }
    return false;
}

QColor textColor(const QWidget *widget)
{
    return widget->palette().color(QPalette::Active, QPalette::WindowText);
}

QColor pixel(QWidget *widget, int x, int y)
{
    // Here x and y count pixels of the grabbed image, which match widget coordinates only at a
    // device pixel ratio of 1.
    return widget->grab().toImage().pixelColor(x, y);
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

} // namespace WidgetProbe
