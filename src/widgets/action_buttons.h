#pragma once

#include <QTimer>
#include <QWidget>

class QPushButton;
class SortingProvider;

// The sort button: starts a sort run of the plan, and shows a spinner and "Sorting..." while one
// runs.
class ActionButtons : public QWidget
{
    Q_OBJECT

public:
    explicit ActionButtons(SortingProvider &provider, QWidget *parent = nullptr);

private:
    void refresh();
    void drawSpinnerFrame();

    SortingProvider &m_provider;
    QPushButton *m_button;
    QTimer m_spinnerTicker;
};
