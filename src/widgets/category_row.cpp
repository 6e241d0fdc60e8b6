#include "category_row.h"

#include "pill.h"
#include "text_style.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

CategoryRow::CategoryRow(const QString &category, const QString &count, const QString &folderName,
                         QWidget *parent)
    : QAbstractButton(parent)
    , m_name(TextStyle{15, QFont::Normal, AppTheme::textGrey}.label(category, this))
    , m_count(new Pill(this))
{
    setText(category);
    // A button's children would draw their text in the button-text colour, which a button's
    // background role selects; the name and the pill keep their own.
    setBackgroundRole(QPalette::Window);
    m_count->setText(count);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(4, 2, 2, 2);
    line->addWidget(m_name, 1);
    line->addWidget(m_count);
    const bool opensFolder = !folderName.isEmpty();
    setFocusPolicy(opensFolder ? Qt::TabFocus : Qt::NoFocus);
    if (opensFolder) {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        // The folder by the name it has on disk, which is not the category's.
        setToolTip(tr("Open the %1 folder").arg(folderName));
        setAccessibleName(tr("%1, %2").arg(category, count));
        setAccessibleDescription(toolTip());
    }
}

QSize CategoryRow::sizeHint() const
{
    return layout()->sizeHint();
}

void CategoryRow::paintEvent(QPaintEvent *)
{
    if (focusPolicy() == Qt::NoFocus || !(underMouse() || hasFocus()))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(underMouse() ? QColor(AppTheme::fieldFill) : QColor(Qt::transparent));
    painter.setPen(hasFocus() ? QPen(QColor(AppTheme::focusRing), 2) : QPen(Qt::NoPen));
    // The 2-point pen is centred on the outline, so an inset of 1 keeps the whole ring inside the
    // row.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

void CategoryRow::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
