/*
 * Puts a real QCheckBox above its labels and makes the whole row act as that box. A mouse release
 * on the row is turned into the box's own click(), so mouse and keyboard both leave through
 * QCheckBox::clicked, which the row passes on as its signal. The subtitle and the note also feed
 * the box's accessible description, which setSubtitle() puts together.
 */
#include "checkbox_row.h"

#include "text_style.h"
#include "theme/app_theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int regularMargin = 6;
constexpr int compactMargin = 3;

} // namespace

CheckboxRow::CheckboxRow(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
    , m_box(new QCheckBox(title, this))
    , m_subtitle(TextStyle{13, QFont::Normal, AppTheme::textGrey}.label(subtitle, this))
{
    TextStyle{15, QFont::Medium, AppTheme::darkSlate}.applyTo(m_box);
    m_box->setAccessibleDescription(subtitle);
    // Reached with Tab; a click toggles it without leaving a focus ring behind.
    m_box->setFocusPolicy(Qt::TabFocus);
    connect(m_box, &QCheckBox::clicked, this, &CheckboxRow::clicked);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, regularMargin, 0, regularMargin);
    column->setSpacing(2);
    column->addWidget(m_box);
    // The subtitle lines up with the title, not with the box.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_box) +
                       style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, m_box);
    m_subtitle->setContentsMargins(indent, 0, 0, 0);
    column->addWidget(m_subtitle);
}

void CheckboxRow::setChecked(bool checked)
{
    // QCheckBox emits clicked for click() and user input but not for setChecked(), so the row's
    // signal stays silent here.
    m_box->setChecked(checked);
}

void CheckboxRow::setSubtitle(const QString &subtitle)
{
    m_subtitle->setText(subtitle);
    m_box->setAccessibleDescription(m_note ? subtitle + u'\n' + m_note->text() : subtitle);
}

void CheckboxRow::setSubtitleWraps(bool wraps)
{
    m_subtitle->setWordWrap(wraps);
}

void CheckboxRow::setCompact(bool compact)
{
    m_subtitle->setVisible(!compact);
    const int margin = compact ? compactMargin : regularMargin;
    layout()->setContentsMargins(0, margin, 0, margin);
}

void CheckboxRow::setNote(const QString &note)
{
    if (!m_note) {
        m_note = TextStyle{12, QFont::DemiBold, AppTheme::mutedGrey}.label(QString(), this);
        m_note->setWordWrap(true);
        // Takes over the subtitle's indent, so the note starts under the title as well.
        m_note->setContentsMargins(m_subtitle->contentsMargins());
        layout()->addWidget(m_note);
    }
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
    // The same subtitle again, only to rebuild the description with the new note.
    setSubtitle(m_subtitle->text());
}

void CheckboxRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the row cancels the click, as on a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_box->click();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
