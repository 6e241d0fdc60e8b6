#pragma once

#include <QLabel>

// A short count such as "57 files" in a capsule of the accent blue at 10 % opacity.
class Pill : public QLabel
{
    Q_OBJECT

public:
    explicit Pill(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
