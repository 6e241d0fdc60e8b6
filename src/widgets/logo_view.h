#pragma once

#include <QIcon>
#include <QWidget>

// The header's logo: the picture, covering a 48-point square with rounded corners; when there is
// no picture, a gradient square with a white sparkle in its place.
class LogoView : public QWidget
{
    Q_OBJECT

public:
    explicit LogoView(const QIcon &image, QWidget *parent = nullptr);

    // Tidora's logo, read in the size it is shown at.
    static QIcon tidoraLogo();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon m_image;
};
