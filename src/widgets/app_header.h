#pragma once

#include <QWidget>

// The band across the top of the window: the logo and the program's name, and the tagline under
// them. It shows no state and never changes.
class AppHeader : public QWidget
{
    Q_OBJECT

public:
    explicit AppHeader(const QString &logoPath = QStringLiteral(":/assets/images/logo.png"),
                       QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
