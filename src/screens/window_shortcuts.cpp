/*
 * Turns key sequences into actions of one window. press() builds on add(): it writes the keys into
 * the button's tooltip and adds an action that clicks the button.
 */
#include "window_shortcuts.h"

#include <QAbstractButton>
#include <QAction>
#include <QStringList>
#include <QWidget>

WindowShortcuts::WindowShortcuts(QWidget &window)
    : QObject(&window)
    , m_window(window)
{}

QAction *WindowShortcuts::add(const QString &name, const QList<QKeySequence> &keys, std::function<void()> run)
{
    auto *action = new QAction(name, &m_window);
    action->setShortcuts(keys);
    // The window context works through the widget that holds the action, so the action also has to
    // be added to the window below; being its child is not enough.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, &m_window, std::move(run));
    m_window.addAction(action);
    return action;
}

void WindowShortcuts::press(QAbstractButton *button, const QList<QKeySequence> &keys)
{
    if (!button)
        return;
    // The accessible description is preferred to the label. The text is read once, here, so later
    // changes to the button do not reach the tooltip.
    const QString described =
        button->accessibleDescription().isEmpty() ? button->text() : button->accessibleDescription();
    button->setToolTip(tr("%1 (%2)").arg(described, keysText(keys)));
    add(button->text(), keys, [button] {
        // Hidden or disabled, the button takes no keys, as it takes no clicks.
        if (!button->isVisible() || !button->isEnabled())
            return;
        button->setFocus(Qt::ShortcutFocusReason);
        button->click();
    });
}

QString WindowShortcuts::keysText(const QList<QKeySequence> &keys)
{
    QStringList texts;
    for (const QKeySequence &key : keys)
        texts << key.toString(QKeySequence::NativeText);
    return texts.join(QStringLiteral(", "));
}
