#pragma once

#include <QFrame>

class QVBoxLayout;

// A white card of the middle column. Its fill, radius and border come from the application's
// theme, which selects it by its class name.
class Card : public QFrame
{
    Q_OBJECT

public:
    explicit Card(QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return m_layout; }

private:
    QVBoxLayout *m_layout;
};
