#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <functional>

class QAbstractButton;
class QAction;
class QWidget;

// The window's keyboard shortcuts and access keys. Each is an action of the window, so that it
// works wherever the focus is, and each control it presses lists its keys in its tooltip.
class WindowShortcuts : public QObject
{
    Q_OBJECT

public:
    explicit WindowShortcuts(QWidget &window);

    // An action of the window run by any of the keys.
    QAction *add(const QString &name, const QList<QKeySequence> &keys, std::function<void()> run);
    // Keys that press the button as a click would, with the focus given to it first, and that the
    // button's tooltip lists after what it does.
    void press(QAbstractButton *button, const QList<QKeySequence> &keys);

    // The keys of an action as the tooltips show them: "Ctrl+O, Alt+B".
    static QString keysText(const QList<QKeySequence> &keys);

private:
    QWidget &m_window;
};
