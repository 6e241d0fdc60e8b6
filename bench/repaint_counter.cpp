/*
 * Watches every event of the application and counts a paint of the widget or its descendants only
 * if an update request has come since the last counted one.
 */
#include "repaint_counter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

RepaintCounter::RepaintCounter(QWidget &widget)
    : m_widget(widget)
{
    m_clock.start();
    QCoreApplication::instance()->installEventFilter(this);
}

RepaintCounter::~RepaintCounter()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool RepaintCounter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::UpdateRequest) {
        ++m_updateRequests;
    } else if (event->type() == QEvent::Paint) {
        const auto *painted = qobject_cast<QWidget *>(watched);
        const bool inside = painted && (painted == &m_widget || m_widget.isAncestorOf(painted));
        // m_lastCounted starts at the largest value, so a paint before the first update request
        // still counts. Three child paints after one request add one frame.
        if (inside && m_lastCounted != m_updateRequests) {
            m_lastCounted = m_updateRequests;
            m_lastAt = m_clock.nsecsElapsed();
            if (m_frames++ == 0)
                m_firstAt = m_lastAt;
        }
    }
    return false;
}
