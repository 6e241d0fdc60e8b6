#pragma once

#include <QComboBox>
#include <QFont>

// A drop-down drawn as a white box with rounded corners, a light border and a chevron, without an
// underline. The mouse wheel changes it only while it has the focus: scrolling the page past it
// scrolls the page instead of choosing another item, which for the frequency would switch the
// schedule and could start a sort run.
class DropDown : public QComboBox
{
    Q_OBJECT

public:
    explicit DropDown(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QFont m_text;
};
