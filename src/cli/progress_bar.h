#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

// The line on standard error that shows a run's progress at a terminal: files done of the total,
// the rate, and the time left. It redraws itself at most ten times a second, however often it is
// told of progress, so that a fast run spends its time moving files rather than drawing.
class ProgressBar
{
    Q_DECLARE_TR_FUNCTIONS(ProgressBar)

public:
    ProgressBar();

    void update(qsizetype done, qsizetype total);
    // A line of text in the bar's place, such as why the run waits.
    void showText(const QString &text);
    // Removes the line, so that what comes next starts on a clean one.
    void clear();

    // The line drawn for `done` of `total` after `elapsedMs`, fitted into `width` columns (0: any).
    static QString line(qsizetype done, qsizetype total, qint64 elapsedMs, int width);

private:
    void draw(const QString &text);

    QElapsedTimer m_started;
    QElapsedTimer m_drawn;
    bool m_shown = false;
};
