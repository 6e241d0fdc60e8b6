#include "deferred_refresh.h"

#include "providers/sorting_provider.h"

DeferredRefresh::DeferredRefresh(SortingProvider &provider, std::function<void()> refresh, QObject *parent)
    : QObject(parent)
    , m_refresh(std::move(refresh))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_refresh(); });
    connect(&provider, &SortingProvider::changed, this, &DeferredRefresh::request);
}

void DeferredRefresh::request()
{
    if (!m_timer.isActive())
        m_timer.start();
}
