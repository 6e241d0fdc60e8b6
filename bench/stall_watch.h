#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// A 1 ms timer on the calling thread's event loop that records the longest gap between its ticks:
// the longest time the loop could not have drawn a frame or answered a click.
class StallWatch : public QObject
{
    Q_OBJECT

public:
    StallWatch();

    void start();
    // The longest gap in milliseconds since start(), the one up to now included.
    double stop();

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};
