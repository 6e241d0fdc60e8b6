#pragma once

#include "logo_view.h"

#include <QWidget>
#include <functional>

// The band across the top of the window: the logo and the program's name, and the tagline under
// them, with "History" and "About" controls at the right when given what they open. It shows no
// state.
class AppHeader : public QWidget
{
    Q_OBJECT

public:
    explicit AppHeader(const QIcon &logo = LogoView::tidoraLogo(), QWidget *parent = nullptr,
                       std::function<void()> openHistory = {}, std::function<void()> openAbout = {});

    // One line in a short window: the tagline gives way and the controls stand side by side.
    void setCompact(bool compact);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeControls();

    QWidget *m_history = nullptr;
    QWidget *m_about = nullptr;
    QWidget *m_tagline = nullptr;
    bool m_compact = false;
};
