/*
 * Stacks cards at a settable width that serves as both preferred and maximum width.
 */
#include "card_column.h"

#include <QVBoxLayout>

CardColumn::CardColumn(int width, QWidget *parent)
    : QWidget(parent)
    , m_width(width)
    , m_cards(new QVBoxLayout(this))
{
    setMaximumWidth(width);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(12);
}

QSize CardColumn::sizeHint() const
{
    return {m_width, QWidget::sizeHint().height()};
}

void CardColumn::setColumnWidth(int width)
{
    if (width == m_width)
        return;
    m_width = width;
    setMaximumWidth(width);
    // Tells the parent layout that sizeHint() now gives another width.
    updateGeometry();
}
