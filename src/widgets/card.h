#pragma once

#include <QFrame>
#include <QMargins>

class QVBoxLayout;

// A white card of the middle column. Its fill, radius and border come from the application's
// theme, which selects it by its class name.
class Card : public QFrame
{
    Q_OBJECT

public:
    explicit Card(QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return m_layout; }

    // In a short window the card's margins above and below its content and the gaps inside it
    // tighten; the card's own margins and gaps, whatever they were set to, come back after.
    virtual void setCompact(bool compact);
    bool isCompact() const { return m_compact; }

private:
    QVBoxLayout *m_layout;
    bool m_compact = false;
    QMargins m_regularMargins;
    int m_regularSpacing = 0;
};
