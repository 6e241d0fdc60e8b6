#pragma once

#include <QColor>
#include <QWidget>

// A rounded rectangle with a fill and an optional border drawn inside its edge, as behind the
// path field, the preview rows' icon tiles and the results banner.
class RoundedPanel : public QWidget
{
    Q_OBJECT

public:
    RoundedPanel(const QColor &fill, const QColor &border, qreal radius, QWidget *parent = nullptr);

    void setBorder(const QColor &border, qreal width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    QColor m_border;
    qreal m_radius;
    qreal m_borderWidth = 1;
};
