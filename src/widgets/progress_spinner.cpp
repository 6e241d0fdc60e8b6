/*
 * Draws an arc whose place and length depend only on a phase, which phaseAt() takes from the clock
 * instead of counting frames, so a late frame makes the motion coarser but not slower. The timer
 * asks for repaints and runs only between showEvent() and hideEvent().
 */
#include "progress_spinner.h"

#include <QDateTime>
#include <QPainter>
#include <cmath>

namespace {

constexpr int frameInterval = 33;
constexpr qint64 turnMilliseconds = 1400;

} // namespace

ProgressSpinner::ProgressSpinner(int diameter, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(diameter, diameter);
    m_ticker.setInterval(frameInterval);
    connect(&m_ticker, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void ProgressSpinner::paint(QPainter &painter, const QRectF &bounds, qreal phase, const QColor &color,
                            qreal stroke)
{
    constexpr qreal pi = 3.14159265358979323846;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Half the stroke lies outside the path, so the arc is drawn that much further in to stay
    // within the bounds.
    const QRectF arc = bounds.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    // The arc grows and shrinks twice per turn between a quarter and three quarters of a circle.
    const qreal span = 180 + 90 * std::sin(phase * 4 * pi);
    const qreal start = -phase * 360 * 2;
    // Angles are in sixteenths of a degree and negative ones run clockwise. At phase 0.125 the arc
    // starts at -90 degrees and spans 270.
    painter.drawArc(arc, static_cast<int>(start * 16), static_cast<int>(-span * 16));
    painter.restore();
}

qreal ProgressSpinner::phaseAt(qint64 milliseconds)
{
    return static_cast<qreal>(milliseconds % turnMilliseconds) / turnMilliseconds;
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), phaseAt(QDateTime::currentMSecsSinceEpoch()), m_color, width() / 10.0);
}

void ProgressSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_ticker.start();
}

void ProgressSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_ticker.stop();
}
