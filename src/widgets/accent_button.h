#pragma once

#include <QPushButton>

// The window's push button: in the theme's accent look for the main actions, its quiet look for
// Stop, its outlined look for a run's secondary actions, or its light look, blue text on no fill,
// for the header's and the cards' lesser controls. Enter and Return press it as Space does; the
// Tab key reaches it, a mouse click leaves the focus where it was. The theme selects its looks by
// its class name, so that dialogs the window opens keep the platform's own buttons.
class AccentButton : public QPushButton
{
    Q_OBJECT

public:
    enum class Look
    {
        accent,
        quiet,
        outlined,
        light,
    };

    explicit AccentButton(const QString &text, QWidget *parent = nullptr, Look look = Look::accent);

    // A busy button keeps its place in the focus chain and ignores presses; the theme draws it in a
    // light fill on which a spinner in its text colour stands out.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

protected:
    bool hitButton(const QPoint &position) const override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_busy = false;
};
