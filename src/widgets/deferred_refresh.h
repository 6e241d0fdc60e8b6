#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class SortingProvider;

// Turns the state's change announcements into one refresh at the next turn of the event loop,
// however many came in between: a sort run announces every file, and a card repaints once for all
// the files moved in one step, showing the last state. Refreshes come at most 50 times a second,
// below the 60 frames a second of a display: a run delivers its files in steps a few milliseconds
// apart, and drawing each of them would only take time from the run.
class DeferredRefresh : public QObject
{
    Q_OBJECT

public:
    DeferredRefresh(SortingProvider &provider, std::function<void()> refresh, QObject *parent);

    // Asks for a refresh without an announcement, as after a change of a card's own state.
    void request();

private:
    std::function<void()> m_refresh;
    QTimer m_timer;
    QElapsedTimer m_sinceRefresh; // invalid until the first refresh
};
