#pragma once

#include <QLineEdit>

// The folder's path, to be read and to be typed or pasted into. Without the focus a path too long
// for the field loses its middle, so that the folder's own name at its end stays in view, and the
// whole path is in the tooltip; with the focus it shows whole, for editing. Escape gives back the
// path last set, and Down asks for the list of recent folders.
class PathField : public QLineEdit
{
    Q_OBJECT

public:
    explicit PathField(QWidget *parent = nullptr);

    // The chosen path, shown unless the user has typed since.
    void setPath(const QString &path);
    // What the field shows as it is now: the path with its middle cut, or its text.
    QString displayedText() const;
    // What the tooltip says besides the path, and what the field's description says by default.
    void setHint(const QString &hint);
    const QString &hint() const { return m_hint; }

signals:
    void listRequested();
    void focusChanged(bool focused);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect textRect() const;
    void updateToolTip();

    QString m_path;
    QString m_hint;
};
