#pragma once

#include "services/notifications/notifier.h"

#include <QHash>

// Notices through the freedesktop notification service (org.freedesktop.Notifications) on the
// session bus, with an "Undo" action where the service offers actions. Reaches for the bus only at
// the first notice.
class DesktopNotifier : public Notifier
{
    Q_OBJECT

public:
    using Notifier::Notifier;
    QCoro::Task<> notifyRun(RunNotice notice) override;

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    std::optional<bool> m_hasActions; // asked of the service once
    bool m_listening = false;
    QHash<uint, qint64> m_undoRuns; // open notices that offer "Undo", with their runs
};
