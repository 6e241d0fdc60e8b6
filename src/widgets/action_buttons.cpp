#include "action_buttons.h"

#include "accent_button.h"
#include "deferred_refresh.h"
#include "progress_spinner.h"
#include "providers/sorting_provider.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>

namespace {

constexpr int iconSize = 20;

} // namespace

ActionButtons::ActionButtons(SortingProvider &provider, QWidget *parent)
    : QWidget(parent)
    , m_provider(provider)
    , m_button(new AccentButton(tr("Sort"), this))
    , m_stop(new AccentButton(tr("Stop"), this, AccentButton::Look::quiet))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(m_button, 1);
    layout->addWidget(m_stop);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_button->setIconSize(QSize(iconSize, iconSize));
    m_button->setAccessibleDescription(tr("Sort the files of the chosen folder into category folders"));
    m_button->setObjectName(QStringLiteral("sort"));
    // The run reports its own progress; the button does not wait for it.
    connect(m_button, &QPushButton::clicked, this, [this] { m_provider.sortFiles(); });

    m_stop->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_stop->setAccessibleDescription(tr("Stop sorting after the file being moved"));
    m_stop->setObjectName(QStringLiteral("stop"));
    m_stop->setVisible(false);
    connect(m_stop, &QPushButton::clicked, this, [this] {
        m_provider.stopSorting();
        refresh();
    });

    m_spinnerTicker.setInterval(33);
    connect(&m_spinnerTicker, &QTimer::timeout, this, &ActionButtons::drawSpinnerFrame);

    new DeferredRefresh(
        provider, [this] { refresh(); }, this);
    refresh();
}

void ActionButtons::setCompact(bool compact)
{
    for (AccentButton *button : {m_button, m_stop}) {
        button->setProperty("compact", compact);
        // A style sheet reads dynamic properties only when the widget is polished again.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

void ActionButtons::refresh()
{
    const bool sorting = m_provider.isSorting();
    const bool stoppable = m_provider.canStopSorting();
    const bool stopShown = sorting && (stoppable || m_stop->isVisible());
    m_stop->setBusy(sorting && !stoppable);
    m_stop->setText(sorting && !stoppable ? tr("Stopping...") : tr("Stop"));
    m_stop->setAccessibleName(m_stop->text());
    if (stopShown)
        m_stop->setVisible(true);

    // During an undo the plan is out of date until the files are back and planned again.
    const bool enabled =
        m_provider.selectedFolder() && !sorting && !m_provider.isScanning() && !m_provider.isUndoing();
    // The focus of the sort button goes to "Stop" while a run goes on, or waits beside the button
    // where there is nothing to stop, and comes back once the run has ended.
    if (!enabled && m_button->hasFocus())
        (stopShown ? static_cast<QWidget *>(m_stop) : this)->setFocus(Qt::OtherFocusReason);
    m_button->setEnabled(enabled);
    m_button->setBusy(sorting);
    if (enabled && (hasFocus() || m_stop->hasFocus()))
        m_button->setFocus(Qt::OtherFocusReason);
    else if (!stopShown && m_stop->hasFocus())
        setFocus(Qt::OtherFocusReason);
    // Hidden only once it has given its focus on.
    m_stop->setVisible(stopShown);

    if (sorting) {
        m_button->setText(tr("Sorting..."));
        m_button->setAccessibleName(tr("Sorting..."));
        if (!m_spinnerTicker.isActive()) {
            drawSpinnerFrame();
            m_spinnerTicker.start();
        }
        return;
    }
    m_spinnerTicker.stop();
    m_button->setText(tr("Sort"));
    m_button->setAccessibleName(tr("Sort"));
    m_button->setIcon(MaterialIcons::icon(u"sort", iconSize, Qt::white, QColor(0, 0, 0, 97)));
}

void ActionButtons::drawSpinnerFrame()
{
    const qreal ratio = devicePixelRatioF();
    // At a ratio of 2 this is 40 by 40 pixels, still painted in 20-point coordinates.
    QPixmap frame(QSize(iconSize, iconSize) * ratio);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    ProgressSpinner::paint(painter, QRectF(2, 2, iconSize - 4, iconSize - 4),
                           ProgressSpinner::phaseAt(QDateTime::currentMSecsSinceEpoch()),
                           QColor(AppTheme::busyInk), 2.5);
    // The painter has to let go of the pixmap before the icon takes its copy.
    painter.end();
    m_button->setIcon(QIcon(frame));
}
