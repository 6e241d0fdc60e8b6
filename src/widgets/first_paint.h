#pragma once

#include <QObject>
#include <functional>

class QWidget;

// Calls back once, as soon as the widget's first frame has been painted and handed to the
// platform: for work that may wait until the window is up, so as not to slow its appearing.
class FirstPaint : public QObject
{
    Q_OBJECT

public:
    FirstPaint(QWidget &widget, std::function<void()> then);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_then;
};
