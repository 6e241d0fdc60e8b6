/*
 * Sets up an empty column that callers fill through contentLayout().
 */
#include "card.h"

#include <QVBoxLayout>

Card::Card(QWidget *parent)
    : QFrame(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(20, 20, 20, 20);
    m_layout->setSpacing(16);
}
