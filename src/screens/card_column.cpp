/*
 * Caps the column at the given width and reports that width as its preferred one, whatever the
 * cards need.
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
    m_cards->setSpacing(20);
}

QSize CardColumn::sizeHint() const
{
    return {m_width, QWidget::sizeHint().height()};
}
