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
    // A line under the subtitle that the row must say before it is ticked; none when empty.
    void setNote(const QString &note);
    // A subtitle that may be long, such as a message from the system, wraps instead of being cut.
    void setSubtitleWraps(bool wraps);
    // In a short window the subtitle gives way (it stays the box's description) and the row
    // tightens; the note stays.
    void setCompact(bool compact);

signals:
    // Only the user's changes, by mouse or keyboard.
    void clicked(bool checked);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCheckBox *m_box;
    QLabel *m_subtitle;
    QLabel *m_note = nullptr;
};
