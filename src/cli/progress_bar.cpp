/*
 * Builds a text bar and draws it over the previous one on the same terminal line. One clock runs
 * from construction and gives the rate; the other restarts at each drawing and limits how often
 * update() draws, while showText() draws every time.
 */
#include "cli/progress_bar.h"

#include "cli/command_output.h"

#include <QLocale>

namespace {

constexpr qint64 redrawIntervalMs = 100;
constexpr int barWidth = 24;

// 65 seconds give "1:05" and 3725 give "1:02:05".
QString duration(qint64 seconds)
{
    const auto two = [](qint64 n) {
        return QString::number(n).rightJustified(2, u'0');
    };
    if (seconds >= 3600)
        return QString::number(seconds / 3600) + u':' + two(seconds / 60 % 60) + u':' + two(seconds % 60);
    return QString::number(seconds / 60) + u':' + two(seconds % 60);
}

} // namespace

ProgressBar::ProgressBar()
{
    m_started.start();
}

QString ProgressBar::line(qsizetype done, qsizetype total, qint64 elapsedMs, int width)
{
    const QLocale locale;
    // Whole cells only: 50 of 200 files fill 50 * 24 / 200 = 6 of the 24. A total of 0 leaves the
    // bar empty instead of dividing by it.
    const qsizetype filled = total > 0 ? done * barWidth / total : 0;
    QString text = u'[' + QString(filled, u'#') + QString(barWidth - filled, u'.') + QStringLiteral("] ") +
                   tr("%1/%2 files").arg(locale.toString(done), locale.toString(total));
    // The rate means something only once the run has gone on for a moment.
    if (elapsedMs >= 500 && done > 0) {
        const qint64 rate = done * 1000 / elapsedMs;
        text += QStringLiteral("  ") + tr("%1 files/s").arg(locale.toString(rate));
        // Below one file a second the whole-number rate is 0, which cannot divide. At 15 files/s,
        // 90 remaining files give "0:06 left".
        if (rate > 0)
            text += QStringLiteral("  ") + tr("%1 left").arg(duration((total - done) / rate));
    }
    // Stays one column short of the edge: on a wrapped line, the carriage return would reach only
    // its last row.
    if (width > 1 && text.size() >= width)
        text.truncate(width - 1);
    return text;
}

void ProgressBar::update(qsizetype done, qsizetype total)
{
    // The first and the final update are drawn even within the interval, so the bar ends full.
    if (m_shown && m_drawn.elapsed() < redrawIntervalMs && done < total)
        return;
    draw(line(done, total, m_started.elapsed(), CommandOutput::terminalWidth()));
}

void ProgressBar::showText(const QString &text)
{
    draw(text);
}

void ProgressBar::draw(const QString &text)
{
    // Back to the start of the line, the new text, and the rest of the old one erased.
    CommandOutput::printProgress('\r' + text.toUtf8() + "\x1b[K");
    m_shown = true;
    m_drawn.start();
}

void ProgressBar::clear()
{
    if (!m_shown)
        return;
    CommandOutput::printProgress("\r\x1b[K");
    m_shown = false;
}
