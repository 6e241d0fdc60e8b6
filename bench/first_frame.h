#pragma once

#include <QObject>

class QWidget;

// Ends the program as soon as the window's first frame has been painted and handed to the
// platform, so that the time the program ran, measured from outside, is its time to a first frame.
class FirstFrame : public QObject
{
    Q_OBJECT

public:
    explicit FirstFrame(QWidget &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
