#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// One icon of the Material set, drawn in a colour in a square of the given size.
class IconView : public QWidget
{
    Q_OBJECT

public:
    IconView(const QString &name, int pixelSize, const QColor &color, QWidget *parent = nullptr);

    const QString &iconName() const { return m_name; }
    const QColor &color() const { return m_color; }
    void setIcon(const QString &name, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QColor m_color;
};
