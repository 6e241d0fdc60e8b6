#include "accent_button.h"

#include <QKeyEvent>
#include <QStyle>
#include <array>

AccentButton::AccentButton(const QString &text, QWidget *parent, Look look)
    : QPushButton(text, parent)
{
    setFocusPolicy(Qt::TabFocus);
    static constexpr std::array<const char *, 4> names{"accent", "quiet", "outlined", "light"};
    setProperty("look", QString::fromLatin1(names.at(static_cast<std::size_t>(look))));
    setProperty("busy", false);
}

void AccentButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    setProperty("busy", busy);
    // A style sheet reads dynamic properties only when the widget is polished again.
    style()->unpolish(this);
    style()->polish(this);
}

bool AccentButton::hitButton(const QPoint &position) const
{
    return !m_busy && QPushButton::hitButton(position);
}

void AccentButton::keyPressEvent(QKeyEvent *event)
{
    // Outside a dialog a push button leaves Enter to its parent; here it presses the button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        if (!m_busy)
            click();
        return;
    }
    if (m_busy && event->key() == Qt::Key_Space)
        return;
    QPushButton::keyPressEvent(event);
}
