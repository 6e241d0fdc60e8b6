#include "status_bar.h"

#include "deferred_refresh.h"
#include "elided_label.h"
#include "providers/sorting_provider.h"
#include "text_style.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

constexpr int itemTextSize = 13;
constexpr int gapBeforeProfile = 32;
constexpr int gapBeforePlatform = 16;

} // namespace

StatusBar::StatusBar(SortingProvider &provider, QWidget *parent)
    : QFrame(parent)
    , m_provider(provider)
    , m_status(new ElidedLabel)
    , m_platform(new QLabel)
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(24, 11, 24, 10);
    line->setSpacing(0);
    m_statusItem = buildStatusItem(tr("Status:"), m_status, QColor(AppTheme::mutedGrey));
    // Given its width before the gap after the profile stretches; all the rest once the other items
    // have given way.
    line->addWidget(m_statusItem);
    // The status takes the same width for any of its usual texts, so that the items after it keep
    // their places while a run counts its files; a text wider than the bar is cut and shown whole in
    // its tooltip.
    m_status->setWidthText(tr("Dry run completed - Preview 100000 files to be sorted"));
    m_status->setMinimumWidth(80);
    // A status cut short is read whole by keyboard too: Tab reaches it and shows its tooltip.
    m_status->setFocusableWhenCut(true);
    auto *profile = new QLabel(tr("Default"));
    m_profileItem = buildStatusItem(tr("Profile:"), profile, QColor(AppTheme::mutedGrey));
    m_profileItem->setContentsMargins(gapBeforeProfile, 0, 0, 0);
    line->addWidget(m_profileItem);
    line->addStretch(1);
    m_platformItem = buildStatusItem(tr("Platform:"), m_platform, QColor(AppTheme::primary));
    m_platformItem->setContentsMargins(gapBeforePlatform, 0, 0, 0);
    line->addWidget(m_platformItem);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    new DeferredRefresh(
        provider, [this] { refresh(); }, this);
    refresh();
}

QColor StatusBar::statusColor(const QString &status)
{
    const QString text = status.toLower();
    static const std::pair<const char *, QRgb> rules[] = {
        {"another tidora run", AppTheme::mutedGrey},
        {"error", AppTheme::danger},
        {"failed", AppTheme::danger},
        {"success", AppTheme::success},
        {"sorted", AppTheme::success},
        {"scanning", AppTheme::warning},
        {"sorting", AppTheme::warning},
    };
    for (const auto &[word, color] : rules) {
        if (text.contains(QLatin1String(word)))
            return QColor(color);
    }
    return QColor(AppTheme::mutedGrey);
}

QWidget *StatusBar::buildStatusItem(const QString &label, QLabel *value, const QColor &color)
{
    auto *item = new QWidget(this);
    auto *line = new QHBoxLayout(item);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(TextStyle{itemTextSize, QFont::Normal, AppTheme::textGrey}.label(label, item));
    value->setParent(item);
    value->setTextFormat(Qt::PlainText);
    TextStyle{itemTextSize, QFont::DemiBold, color.rgba()}.applyTo(value);
    line->addWidget(value, 1);
    return item;
}

void StatusBar::refresh()
{
    const QString &status = m_provider.statusMessage();
    m_status->setFullText(status);
    TextStyle{itemTextSize, QFont::DemiBold, statusColor(status).rgba()}.applyTo(m_status);
    m_platform->setText(m_provider.platformName());
    fitItems();
}

void StatusBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    fitItems();
}

void StatusBar::fitItems()
{
    const int room =
        contentsRect().width() - layout()->contentsMargins().left() - layout()->contentsMargins().right();
    // The whole status text with its label, not the width the status asks for to keep its place.
    const int label = m_statusItem->sizeHint().width() - m_status->sizeHint().width();
    const int status = label + m_status->fontMetrics().horizontalAdvance(m_status->fullText()) + 1;
    const int profile = m_profileItem->sizeHint().width();
    const int platform = m_platformItem->sizeHint().width();
    m_profileItem->setVisible(status + profile <= room);
    m_platformItem->setVisible(status + profile + platform <= room);
    auto *line = static_cast<QBoxLayout *>(layout());
    line->setStretchFactor(m_statusItem, m_profileItem->isHidden() ? 1 : 0);
    line->setStretch(line->indexOf(m_profileItem) + 1, m_profileItem->isHidden() ? 0 : 1);
}

void StatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.fillRect(0, 0, width(), 1, QColor(AppTheme::borderGrey));
}
