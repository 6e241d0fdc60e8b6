#include "services/notifications/desktop_notifier.h"

#include "services/console.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QPointer>
#include <qcoro/qcorodbuspendingcall.h>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString undoAction = QStringLiteral("undo");
// Long enough for a busy desktop, short enough that an unattended run ends soon after its work.
constexpr int answerMilliseconds = 5000;

QCoro::Task<QDBusMessage> call(QDBusConnection bus, QDBusMessage message)
{
    QDBusPendingCall pending = bus.asyncCall(message, answerMilliseconds);
    co_return co_await pending;
}

} // namespace

QCoro::Task<> DesktopNotifier::notifyRun(RunNotice notice)
{
    const QPointer<DesktopNotifier> self(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus (over SSH, in a container) there is nobody to tell.
    if (!bus.isConnected())
        co_return;
    if (!m_listening) {
        bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
        m_listening = true;
    }
    if (!m_hasActions) {
        QCoro::Task<QDBusMessage> asking = call(
            bus, QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities")));
        const QDBusMessage capabilities = co_await asking;
        if (!self)
            co_return;
        m_hasActions = capabilities.type() == QDBusMessage::ReplyMessage &&
                       !capabilities.arguments().isEmpty() &&
                       capabilities.arguments().front().toStringList().contains(QStringLiteral("actions"));
    }

    const bool offersUndo = notice.undoRunId && *m_hasActions;
    QDBusMessage notify = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("tidora")}};
    notify << tr("Tidora") << uint(0) << QStringLiteral("tidora") << QDir(notice.folder).dirName()
           << notice.summary << (offersUndo ? QStringList{undoAction, tr("Undo")} : QStringList()) << hints
           << int(-1);
    QCoro::Task<QDBusMessage> notifying = call(bus, notify);
    const QDBusMessage reply = co_await notifying;
    if (!self)
        co_return;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        printConsoleLine(QStringLiteral("tidora: ") + tr("No notification shown: %1").arg(reply.errorMessage()));
        co_return;
    }
    if (offersUndo)
        m_undoRuns.insert(reply.arguments().front().toUInt(), *notice.undoRunId);
}

void DesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    if (action != undoAction)
        return;
    const auto run = m_undoRuns.constFind(id);
    if (run != m_undoRuns.constEnd())
        emit undoRequested(*run);
}

void DesktopNotifier::onNotificationClosed(uint id, uint)
{
    m_undoRuns.remove(id);
}
