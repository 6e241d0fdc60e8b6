/*
 * Supplies the defaults for a notifier without actions and picks the system's notifier, which is
 * null on macOS.
 */
#include "services/notifications/notifier.h"

#if !defined(Q_OS_MACOS)
#include "services/notifications/desktop_notifier.h"
#endif

bool Notifier::awaitsAnswer(qint64) const
{
    return false;
}

QCoro::Task<> Notifier::withdrawActions(qint64)
{
    co_return;
}

std::shared_ptr<Notifier> Notifier::forThisSystem()
{
#if defined(Q_OS_MACOS)
    return nullptr;
#else
    return std::make_shared<DesktopNotifier>();
#endif
}
