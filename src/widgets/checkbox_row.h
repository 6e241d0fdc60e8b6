#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

// A checkbox with its title beside the box and a one-line subtitle under the title. A click
// anywhere on the row toggles the box.
class CheckboxRow : public QWidget
{
    Q_OBJECT

public:
    CheckboxRow(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    QCheckBox *checkBox() const { return m_box; }
    // Shows a state without reporting it as the user's change.
    void setChecked(bool checked);
    void setSubtitle(const QString &subtitle);

signals:
    // Only the user's changes, by mouse or keyboard.
    void clicked(bool checked);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCheckBox *m_box;
    QLabel *m_subtitle;
};
