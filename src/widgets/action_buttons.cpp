#include "action_buttons.h"

#include "deferred_refresh.h"
#include "progress_spinner.h"
#include "providers/sorting_provider.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"

#include <QDateTime>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int iconSize = 20;

} // namespace

ActionButtons::ActionButtons(SortingProvider &provider, QWidget *parent)
    : QWidget(parent)
    , m_provider(provider)
    , m_button(new QPushButton(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_button->setIconSize(QSize(iconSize, iconSize));
    m_button->setFocusPolicy(Qt::TabFocus);
    m_button->setAccessibleDescription(tr("Sort the files of the chosen folder into category folders"));
    // The run reports its own progress; the button does not wait for it.
    connect(m_button, &QPushButton::clicked, this, [this] { m_provider.sortFiles(); });

    m_spinnerTicker.setInterval(33);
    connect(&m_spinnerTicker, &QTimer::timeout, this, &ActionButtons::drawSpinnerFrame);

    new DeferredRefresh(
        provider, [this] { refresh(); }, this);
    refresh();
}

void ActionButtons::refresh()
{
    const bool sorting = m_provider.isSorting();
    m_button->setEnabled(m_provider.selectedFolder() && !m_provider.isScanning() && !sorting);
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
    QPixmap frame(QSize(iconSize, iconSize) * ratio);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    ProgressSpinner::paint(painter, QRectF(2, 2, iconSize - 4, iconSize - 4),
                           ProgressSpinner::phaseAt(QDateTime::currentMSecsSinceEpoch()), Qt::white, 2);
    painter.end();
    QIcon icon;
    // White also while the button is disabled, which it always is while a run goes on.
    icon.addPixmap(frame, QIcon::Normal);
    icon.addPixmap(frame, QIcon::Disabled);
    m_button->setIcon(icon);
}
