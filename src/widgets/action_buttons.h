#pragma once

#include <QTimer>
#include <QWidget>

class AccentButton;
class SortingProvider;

// The sort button: starts a sort run of the plan, and shows a spinner and "Sorting..." while one
// runs. Beside it, while a real run goes on, the "Stop" button that ends the run after the file
// under way.
class ActionButtons : public QWidget
{
    Q_OBJECT

public:
    explicit ActionButtons(SortingProvider &provider, QWidget *parent = nullptr);

    // Lower buttons in a short window.
    void setCompact(bool compact);

private:
    void refresh();
    void drawSpinnerFrame();

    SortingProvider &m_provider;
    AccentButton *m_button;
    AccentButton *m_stop;
    QTimer m_spinnerTicker;
};
