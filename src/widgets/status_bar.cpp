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
    // Stretched like the gap after the profile: the window's width, not the text, sets its place.
    line->addWidget(buildStatusItem(tr("Status:"), m_status, QColor(AppTheme::mutedGrey)), 1);
    // The status takes the same width whatever it says, so that the items after it keep their
    // places while a run counts its files; a longer text is cut and shown whole in its tooltip.
    m_status->setWidthText(tr("Dry run completed - Preview 100000 files to be sorted"));
    // Squeezed, the stretched status would give up all its width before the profile gives any.
    m_status->setMinimumWidth(80);
    line->addSpacing(32);
    auto *profile = new QLabel(tr("Default"));
    line->addWidget(buildStatusItem(tr("Profile:"), profile, QColor(AppTheme::mutedGrey)));
    line->addStretch(1);
    line->addSpacing(16);
    line->addWidget(buildStatusItem(tr("Platform:"), m_platform, QColor(AppTheme::primary)));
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
}

void StatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.fillRect(0, 0, width(), 1, QColor(AppTheme::borderGrey));
}
