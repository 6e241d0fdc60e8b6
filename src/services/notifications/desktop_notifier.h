#pragma once

#include "services/notifications/notifier.h"

#include <QDBusMessage>
#include <QHash>

// Notices through the freedesktop notification service (org.freedesktop.Notifications) on the
// session bus, with "Undo" and "Show in history" actions where the service offers actions. The
// notice names the folder as the user knows it (~/Downloads); one of a run that failed is urgent and
// says what failed. Reaches for the bus only at the first notice.
class DesktopNotifier : public Notifier
{
    Q_OBJECT

public:
    using Notifier::Notifier;
    QCoro::Task<> notifyRun(RunNotice notice) override;
    bool awaitsAnswer(qint64 runId) const override;
    QCoro::Task<> withdrawActions(qint64 runId) override;

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    std::optional<bool> m_hasActions; // asked of the service once
    bool m_listening = false;
    QHash<uint, qint64> m_undoRuns;    // open notices that offer "Undo", with their runs
    QHash<uint, qint64> m_historyRuns; // open notices that offer "Show in history", with their runs
    QHash<uint, QDBusMessage> m_shown; // what was asked to show each of them
};
