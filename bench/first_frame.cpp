#include "first_frame.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

FirstFrame::FirstFrame(QWidget &window)
    : QObject(&window)
{
    window.installEventFilter(this);
}

bool FirstFrame::eventFilter(QObject *, QEvent *event)
{
    // The window is painted and flushed in one go; the timer fires once that is done. Leaving
    // without tearing anything down keeps the exit out of the time.
    if (event->type() == QEvent::Paint)
        QTimer::singleShot(0, [] { std::_Exit(0); });
    return false;
}
