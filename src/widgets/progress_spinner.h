#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// An indeterminate circular progress indicator: an arc that turns and breathes while it is shown.
class ProgressSpinner : public QWidget
{
    Q_OBJECT

public:
    ProgressSpinner(int diameter, const QColor &color, QWidget *parent = nullptr);

    // One frame of the indicator at a phase in [0, 1); the sort button draws its icon with it.
    static void paint(QPainter &painter, const QRectF &bounds, qreal phase, const QColor &color,
                      qreal stroke);
    // The phase that a full turn of frames has reached at a moment, in milliseconds.
    static qreal phaseAt(qint64 milliseconds);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    QTimer m_ticker;
};
