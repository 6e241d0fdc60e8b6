/*
 * Keeps the largest time between two ticks of a timer, which can fire only while the event loop is
 * running.
 */
#include "stall_watch.h"

StallWatch::StallWatch()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    connect(&m_timer, &QTimer::timeout, this, &StallWatch::tick);
}

void StallWatch::start()
{
    m_longest = 0;
    m_clock.start();
    m_last = 0;
    m_timer.start();
}

double StallWatch::stop()
{
    if (!m_timer.isActive())
        return 0;
    // Ticks by hand, since a loop blocked until now has not let the timer record that last gap.
    tick();
    m_timer.stop();
    return static_cast<double>(m_longest) / 1e6;
}

void StallWatch::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    m_longest = std::max(m_longest, now - m_last);
    m_last = now;
}
