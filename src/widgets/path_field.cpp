/*
 * Shows a folder path that can be edited in place, and draws it shortened while the field is
 * without the focus. The path last set is kept apart from the text, so Escape can restore it after
 * the user has typed. One calculation, what the field would display now, drives both the painting
 * and the tooltip, so whatever changes the text or the width has to bring the tooltip up to date.
 */
#include "path_field.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

// The line edit's own margin between its contents and its text.
constexpr int textInset = 2;

} // namespace

PathField::PathField(QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(false);
    connect(this, &QLineEdit::textChanged, this, &PathField::updateToolTip);
}

void PathField::setPath(const QString &path)
{
    // setText also clears the line edit's modified flag, so isModified() means that the user has
    // typed since this call; both Escape branches rely on that.
    m_path = path;
    setText(path);
    setCursorPosition(0);
}

void PathField::setHint(const QString &hint)
{
    // The description is the hint unless it says something else, such as why a path was not taken.
    if (accessibleDescription() == m_hint)
        setAccessibleDescription(hint);
    m_hint = hint;
    updateToolTip();
}

QRect PathField::textRect() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    return contents.marginsRemoved(textMargins()).adjusted(textInset, 0, -textInset, 0);
}

QString PathField::displayedText() const
{
    if (hasFocus())
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, textRect().width());
}

void PathField::updateToolTip()
{
    const bool cut = displayedText() != text();
    // A cut path comes first with the hint on a second line; a path that fits leaves the hint
    // alone.
    setToolTip(cut && !m_hint.isEmpty() ? text() + u'\n' + m_hint : cut ? text() : m_hint);
}

bool PathField::event(QEvent *event)
{
    // Escape takes back what was typed before it stops a run.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && isModified()) {
        // Accepting the override makes Qt deliver Escape as a key press to this field instead of
        // firing a shortcut bound to it.
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void PathField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && isModified()) {
        setPath(m_path);
        selectAll();
        return;
    }
    if (event->key() == Qt::Key_Down && !(event->modifiers() & ~(Qt::AltModifier | Qt::KeypadModifier))) {
        emit listRequested();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PathField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    emit focusChanged(true);
}

void PathField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Losing the focus can turn the whole text into a cut one without any textChanged.
    updateToolTip();
    emit focusChanged(false);
}

void PathField::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    updateToolTip();
}

void PathField::paintEvent(QPaintEvent *event)
{
    const QString shown = displayedText();
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}
