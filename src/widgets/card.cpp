/*
 * Lays the card's content out in a column and tightens its spacing on request, keeping the regular
 * values aside until they are wanted again.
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

void Card::setCompact(bool compact)
{
    // Without this check a second compact call would save the tightened values as the regular
    // ones.
    if (compact == m_compact)
        return;
    m_compact = compact;
    if (compact) {
        m_regularMargins = m_layout->contentsMargins();
        m_regularSpacing = m_layout->spacing();
        QMargins tight = m_regularMargins;
        tight.setTop(std::min(tight.top(), 10));
        tight.setBottom(std::min(tight.bottom(), 10));
        m_layout->setContentsMargins(tight);
        m_layout->setSpacing(std::min(m_regularSpacing, 8));
    } else {
        m_layout->setContentsMargins(m_regularMargins);
        m_layout->setSpacing(m_regularSpacing);
    }
}
