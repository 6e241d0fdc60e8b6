/*
 * Paints a white band with a soft shadow along its foot and lays out the title line and the
 * tagline in a column. The two optional controls stay out of that layout: placeControls()
 * positions them by hand from the widget's current size, so it runs during construction, on a
 * resize and when the compact state flips. That state swaps the margins and hides the tagline, and
 * the layout's new size hint then gives the header its height.
 */
#include "app_header.h"

#include "accent_button.h"
#include "logo_view.h"
#include "text_style.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The faint shadow is drawn inside the header's own bottom edge, over the window's background.
constexpr int shadowHeight = 6;
constexpr int regularTop = 12;
constexpr int regularBottom = 8;
constexpr int compactMargin = 4;

} // namespace

AppHeader::AppHeader(const QIcon &logo, QWidget *parent, std::function<void()> openHistory,
                     std::function<void()> openAbout)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    // The shadow's height is part of the bottom margin, 8 + 6 = 14 in all, so that the tagline
    // stays clear of the shadow.
    column->setContentsMargins(24, regularTop, 24, regularBottom + shadowHeight);
    column->setSpacing(6);

    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(12);
    titleLine->addStretch();
    titleLine->addWidget(new LogoView(logo, this));
    auto *title = TextStyle{28, QFont::Bold, AppTheme::darkSlate}.label(tr("Tidora"), this);
    titleLine->addWidget(title);
    titleLine->addStretch();
    column->addLayout(titleLine);
    if (openHistory) {
        // At the right edge, over the band, so that the title stays centred.
        auto *history = new AccentButton(tr("History"), this, AccentButton::Look::light);
        history->setIcon(
            MaterialIcons::icon(u"history", 18, QColor(AppTheme::controlInk), QColor(AppTheme::dimGrey)));
        history->setIconSize(QSize(18, 18));
        history->setCursor(Qt::PointingHandCursor);
        history->setAccessibleName(tr("History"));
        history->setAccessibleDescription(tr("Show every sort run, what it moved and what failed"));
        // No layout sizes this button and placeControls() reads its width and height, so it takes
        // its size hint here, once its text and icon are set.
        history->adjustSize();
        connect(history, &QPushButton::clicked, this, std::move(openHistory));
        history->setObjectName(QStringLiteral("history"));
        m_history = history;
    }
    if (openAbout) {
        auto *about = new AccentButton(tr("About"), this, AccentButton::Look::light);
        about->setCursor(Qt::PointingHandCursor);
        about->setAccessibleDescription(
            tr("Version, licence, and where Tidora keeps its journal and settings"));
        about->setObjectName(QStringLiteral("about"));
        about->adjustSize();
        connect(about, &QPushButton::clicked, this, std::move(openAbout));
        m_about = about;
    }
    placeControls();

    auto *tagline =
        TextStyle{14, QFont::Normal, AppTheme::textGrey}.label(tr("Automate your folder sorting"), this);
    tagline->setAlignment(Qt::AlignCenter);
    column->addWidget(tagline);
    m_tagline = tagline;

    // A fixed vertical policy holds the header to the layout's size hint, so it takes no spare
    // height and gets lower when compact.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void AppHeader::resizeEvent(QResizeEvent *)
{
    placeControls();
}

void AppHeader::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    m_tagline->setVisible(!compact);
    const int top = compact ? compactMargin : regularTop;
    const int bottom = (compact ? compactMargin : regularBottom) + shadowHeight;
    layout()->setContentsMargins(24, top, 24, bottom);
    // The layout applies the new margins later, so height() may still be the old one here; the
    // resize that follows places the controls again.
    placeControls();
}

void AppHeader::placeControls()
{
    // Right-aligned one under the other, "About" under "History"; side by side, "History" at the
    // right, in a one-line header.
    int top = regularTop;
    int right = width() - 24;
    for (QWidget *control : {m_history, m_about}) {
        // A control is null when its callback was empty; the other one then moves up into its
        // place.
        if (!control)
            continue;
        if (m_compact) {
            right -= control->width();
            // Centred in the white band without the shadow: a header 46 high and a control 30 high
            // give y = (46 - 6 - 30) / 2 = 5.
            control->move(right, (height() - shadowHeight - control->height()) / 2);
            continue;
        }
        control->move(right - control->width(), top);
        top += control->height();
    }
}

void AppHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int bandHeight = height() - shadowHeight;
    painter.fillRect(0, 0, width(), bandHeight, Qt::white);
    QLinearGradient shadow(0, bandHeight, 0, height());
    shadow.setColorAt(0, QColor(0, 0, 0, 22));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(0, bandHeight, width(), shadowHeight, shadow);
}
