#pragma once

#include <QWidget>

// A thin light-grey horizontal line between parts of a card.
class Divider : public QWidget
{
    Q_OBJECT

public:
    explicit Divider(QWidget *parent = nullptr);
};
