#pragma once

#include <QLabel>

// One line of text that keeps to one line: when it does not fit, it is cut at its end with an
// ellipsis, and the whole text is then in its tooltip.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    const QString &fullText() const { return m_fullText; }
    void setFullText(const QString &text);

    // Asks for the whole text but accepts any width, so that the layout shortens it last.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString m_fullText;
};
