#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class SortingProvider;

// Turns the state's change announcements into one refresh at the next turn of the event loop,
// however many came in between: a sort run announces every file, and a card repaints once for all
// the files moved in one step, showing the last state.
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
};
