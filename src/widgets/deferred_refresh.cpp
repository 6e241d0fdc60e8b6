/*
 * Merges requests with a single-shot timer: while it is pending, further ones are dropped, since
 * one refresh will cover them.
 */
#include "deferred_refresh.h"

#include "providers/sorting_provider.h"

#include <algorithm>

namespace {

constexpr qint64 intervalMs = 20;

} // namespace

DeferredRefresh::DeferredRefresh(SortingProvider &provider, std::function<void()> refresh, QObject *parent)
    : QObject(parent)
    , m_refresh(std::move(refresh))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_sinceRefresh.start();
        m_refresh();
    });
    connect(&provider, &SortingProvider::changed, this, &DeferredRefresh::request);
}

void DeferredRefresh::request()
{
    if (m_timer.isActive())
        return;
    const qint64 since = m_sinceRefresh.isValid() ? m_sinceRefresh.elapsed() : intervalMs;
    // Waits out the rest of the interval: 15 ms when 5 have passed, 0 after 30 or before the first
    // refresh.
    m_timer.start(static_cast<int>(std::max<qint64>(0, intervalMs - since)));
}
