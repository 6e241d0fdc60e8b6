#pragma once

#include <QElapsedTimer>
#include <QObject>

class QWidget;

// Counts the frames in which a widget, or anything inside it, was painted: the paints that one
// update request of the window brings count once.
class RepaintCounter : public QObject
{
    Q_OBJECT

public:
    explicit RepaintCounter(QWidget &widget);
    ~RepaintCounter() override;

    int frames() const { return m_frames; }
    // From the first counted frame to the last one.
    double spanMilliseconds() const { return static_cast<double>(m_lastAt - m_firstAt) / 1e6; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &m_widget;
    quint64 m_updateRequests = 0;
    quint64 m_lastCounted = ~quint64(0);
    int m_frames = 0;
    QElapsedTimer m_clock;
    qint64 m_firstAt = 0;
    qint64 m_lastAt = 0;
};
