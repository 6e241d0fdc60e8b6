/*
 * Keeps the whole text in m_fullText and gives QLabel only the part that fits. A change of text,
 * mode, width or font ends in elide(), which settles the shown text, the tooltip and, where asked
 * for, the focus policy together. A tooltip that is not empty therefore marks a cut text, and
 * focusInEvent() relies on that.
 */
#include "elided_label.h"

#include "theme/app_theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QToolTip>

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString &text)
{
    if (text == m_fullText)
        return;
    m_fullText = text;
    setAccessibleName(text);
    updateGeometry();
    elide();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_mode = mode;
    elide();
}

void ElidedLabel::setWidthText(const QString &text)
{
    m_widthText = text;
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // Measures the full text, not the cut one, so a shortened label still asks for its room back.
    // With texts 80 and 100 wide and no margins, the hint is 101.
    const int measured =
        std::max(metrics.horizontalAdvance(m_widthText), metrics.horizontalAdvance(m_fullText));
    return {measured + margins.left() + margins.right() + 1,
            metrics.height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide()
{
    const QString shown = fontMetrics().elidedText(m_fullText, m_mode, contentsRect().width());
    // This also runs during a resize, so the text is set only when the cut really changed.
    if (shown != text())
        setText(shown);
    setToolTip(shown == m_fullText ? QString() : m_fullText);
    if (m_focusableWhenCut)
        setFocusPolicy(shown == m_fullText ? Qt::NoFocus : Qt::TabFocus);
}

void ElidedLabel::setFocusableWhenCut(bool focusable)
{
    m_focusableWhenCut = focusable;
    elide();
}

void ElidedLabel::focusInEvent(QFocusEvent *event)
{
    QLabel::focusInEvent(event);
    if (!toolTip().isEmpty())
        QToolTip::showText(mapToGlobal(QPoint(0, height())), toolTip(), this);
}

void ElidedLabel::focusOutEvent(QFocusEvent *event)
{
    QLabel::focusOutEvent(event);
    QToolTip::hideText();
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(AppTheme::primary), 1));
    // Half a pixel inwards, the one-pixel line lies wholly inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}
