/*
 * Shows a run's outcome through the desktop's notification service and turns the user's clicks
 * into signals that name the run. The service knows a notice only by the number it returns, so the
 * tables of runs and sent messages are keyed by that number. Entries are made once the service has
 * replied and leave when the notice closes or its actions are withdrawn. The object may be
 * destroyed while a coroutine waits for the bus, so members are touched again only after a check
 * of the guarded pointer.
 */
#include "services/notifications/desktop_notifier.h"

#include "services/console.h"
#include "services/files/tilde_path.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <qcoro/qcorodbuspendingcall.h>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString undoAction = QStringLiteral("undo");
const QString historyAction = QStringLiteral("history");
// Of the freedesktop notification specification: normal, and critical, which stays until dismissed.
constexpr uchar normalUrgency = 1;
constexpr uchar criticalUrgency = 2;
// What failed, named in the notice; the history lists them all.
constexpr qsizetype failuresNamed = 3;
// Long enough for a busy desktop, short enough that an unattended run ends soon after its work.
constexpr int answerMilliseconds = 5000;

// A failed or unanswered call comes back as an error message, not as an exception, so a caller
// that needs the answer must look at the reply's type.
QCoro::Task<QDBusMessage> call(QDBusConnection bus, QDBusMessage message)
{
    QDBusPendingCall pending = bus.asyncCall(message, answerMilliseconds);
    co_return co_await pending;
}

// With five failures, the summary is followed by the first three and a line that counts the other
// 2.
QString bodyOf(const RunNotice &notice)
{
    QStringList lines{notice.summary};
    lines += notice.failures.mid(0, failuresNamed);
    if (notice.failures.size() > failuresNamed)
        lines.append(
            DesktopNotifier::tr("and %n more", nullptr, int(notice.failures.size() - failuresNamed)));
    return lines.join(QLatin1Char('\n'));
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
        // Connected before the first notice is sent, so that even a quick click on it finds the
        // slots in place.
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
        // An error reply is stored as false too: the service is not asked again, and later notices
        // carry no actions.
        m_hasActions = capabilities.type() == QDBusMessage::ReplyMessage &&
                       !capabilities.arguments().isEmpty() &&
                       capabilities.arguments().front().toStringList().contains(QStringLiteral("actions"));
    }

    const bool offersUndo = notice.undoRunId && *m_hasActions;
    const bool offersHistory = notice.historyRunId && *m_hasActions;
    // Pairs of a key and its label; the key is what comes back in onActionInvoked.
    QStringList actions;
    if (offersUndo)
        actions += {undoAction, tr("Undo")};
    if (offersHistory)
        actions += {historyAction, tr("Show in history")};
    QDBusMessage notify = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("tidora")},
        {QStringLiteral("urgency"), QVariant::fromValue(notice.failed ? criticalUrgency : normalUrgency)}};
    // The order is fixed by the service's Notify method. The 0 replaces no earlier notice and the
    // -1 leaves the expiry to the service; withdrawActions relies on the number being argument 1
    // and the actions argument 5.
    notify << tr("Tidora") << uint(0) << QStringLiteral("tidora") << TildePath::of(notice.folder)
           << bodyOf(notice) << actions << hints << int(-1);
    QCoro::Task<QDBusMessage> notifying = call(bus, notify);
    const QDBusMessage reply = co_await notifying;
    if (!self)
        co_return;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        printConsoleLine(QStringLiteral("tidora: ") +
                         tr("No notification shown: %1").arg(reply.errorMessage()));
        co_return;
    }
    const uint id = reply.arguments().front().toUInt();
    // A notice without actions is not recorded, so awaitsAnswer does not count it and its closing
    // emits nothing.
    if (offersUndo)
        m_undoRuns.insert(id, *notice.undoRunId);
    if (offersHistory)
        m_historyRuns.insert(id, *notice.historyRunId);
    if (offersUndo || offersHistory)
        m_shown.insert(id, notify);
}

bool DesktopNotifier::awaitsAnswer(qint64 runId) const
{
    for (auto id = m_shown.keyBegin(); id != m_shown.keyEnd(); ++id) {
        // A notice may be in just one of the two tables; -1 stands for a missing entry, so it must
        // not be used as a run's number.
        if (m_undoRuns.value(*id, -1) == runId || m_historyRuns.value(*id, -1) == runId)
            return true;
    }
    return false;
}

QCoro::Task<> DesktopNotifier::withdrawActions(qint64 runId)
{
    const QPointer<DesktopNotifier> self(this);
    // A copy of the keys, because the loop removes entries and a notice may close during the wait.
    // One that closed meanwhile has no run any more and is skipped.
    const QList<uint> ids = m_shown.keys();
    for (const uint id : ids) {
        if (m_undoRuns.value(id, -1) != runId && m_historyRuns.value(id, -1) != runId)
            continue;
        // The same notice again, in its own place, without its actions.
        QDBusMessage again = m_shown.take(id);
        // Forgotten before the wait, so that a late click or the closing of this notice no longer
        // emits a signal.
        m_undoRuns.remove(id);
        m_historyRuns.remove(id);
        QVariantList arguments = again.arguments();
        // Notice 7 is sent again with 7 in place of 0, which makes the service replace it instead
        // of showing a second one.
        arguments[1] = id;
        arguments[5] = QStringList();
        again.setArguments(arguments);
        QCoro::Task<QDBusMessage> replacing = call(QDBusConnection::sessionBus(), again);
        co_await replacing;
        if (!self)
            co_return;
    }
}

void DesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    if (action == undoAction) {
        // A number without an entry is ignored. The entry itself stays until the notice closes.
        if (const auto run = m_undoRuns.constFind(id); run != m_undoRuns.constEnd())
            emit undoRequested(*run);
    } else if (action == historyAction) {
        if (const auto run = m_historyRuns.constFind(id); run != m_historyRuns.constEnd())
            emit historyRequested(*run);
    }
}

void DesktopNotifier::onNotificationClosed(uint id, uint)
{
    // Read before the entries are removed, as the signal needs the run afterwards.
    const std::optional<qint64> run = m_undoRuns.contains(id)      ? std::optional(m_undoRuns.value(id))
                                      : m_historyRuns.contains(id) ? std::optional(m_historyRuns.value(id))
                                                                   : std::nullopt;
    m_undoRuns.remove(id);
    m_historyRuns.remove(id);
    m_shown.remove(id);
    if (run)
        emit noticeClosed(*run);
}
