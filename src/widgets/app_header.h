#pragma once

#include "logo_view.h"

#include <QWidget>
#include <functional>

// The band across the top of the window: the logo and the program's name, and the tagline under
// them, with a "History" control at the right when given what it opens. It shows no state.
class AppHeader : public QWidget
{
    Q_OBJECT

public:
    explicit AppHeader(const QIcon &logo = LogoView::tidoraLogo(), QWidget *parent = nullptr,
                       std::function<void()> openHistory = {});

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_history = nullptr;
};
