#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

// The header's logo: the picture at a path, covering a 48-point square with rounded corners; when
// the picture cannot be loaded, a gradient square with a white sparkle in its place.
class LogoView : public QWidget
{
    Q_OBJECT

public:
    explicit LogoView(const QString &imagePath, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_image;
};
