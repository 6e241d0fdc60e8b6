#pragma once

#include <QLabel>

// One line of text that keeps to one line: when it does not fit, it is cut with an ellipsis, at its
// end unless told otherwise, and the whole text is then in its tooltip.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    const QString &fullText() const { return m_fullText; }
    void setFullText(const QString &text);
    void setElideMode(Qt::TextElideMode mode);
    // Asks for the width of this text instead of its own, so that what follows it on its line stays
    // in place whatever it shows.
    void setWidthText(const QString &text);

    // Asks for the whole text, or the width text when there is one, but accepts any width, so that
    // the layout shortens it last.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString m_fullText;
    Qt::TextElideMode m_mode = Qt::ElideRight;
    QString m_widthText;
};
