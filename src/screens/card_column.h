#pragma once

#include <QWidget>

class QVBoxLayout;

// A column of cards. It asks for its full width, so that the home screen's centring layout gives
// it exactly that much where the window is wide enough, and all there is otherwise.
class CardColumn : public QWidget
{
    Q_OBJECT

public:
    CardColumn(int width, QWidget *parent = nullptr);

    QVBoxLayout *cards() const { return m_cards; }
    QSize sizeHint() const override;
    int columnWidth() const { return m_width; }
    void setColumnWidth(int width);

private:
    int m_width;
    QVBoxLayout *m_cards;
};
