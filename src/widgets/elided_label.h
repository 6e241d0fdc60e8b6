#pragma once

#include <QLabel>

// One line of text that keeps to one line: when it does not fit, it is cut with an ellipsis, at its
// end unless told otherwise, and the whole text is then in its tooltip, shown by a hover or, where
// the label takes the focus, by the keyboard.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    const QString &fullText() const { return m_fullText; }
    void setFullText(const QString &text);
    void setElideMode(Qt::TextElideMode mode);
    // Asks for the width of this text where its own is shorter, so that what follows it on its line
    // stays in place whatever it shows.
    void setWidthText(const QString &text);
    // The keyboard reaches the label while its text is cut, so that the whole text is one focus
    // away as well as one hover.
    void setFocusableWhenCut(bool focusable);

    // Asks for the whole text, or the width text when that is wider, but accepts any width, so that
    // the layout shortens it last.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Reached by the keyboard, a cut text shows whole in its tooltip, and a ring shows the focus.
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void elide();

    QString m_fullText;
    Qt::TextElideMode m_mode = Qt::ElideRight;
    QString m_widthText;
    bool m_focusableWhenCut = false;
};
