#pragma once

#include "logo_view.h"

#include <QWidget>

// The band across the top of the window: the logo and the program's name, and the tagline under
// them. It shows no state and never changes.
class AppHeader : public QWidget
{
    Q_OBJECT

public:
    explicit AppHeader(const QIcon &logo = LogoView::tidoraLogo(), QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
