/*
 * Starts a private dbus-daemon, registers a recording notification service on it, and checks what
 * DesktopNotifier and the whole tidora program send there and how they take the signals that come
 * back. initTestCase points DBUS_SESSION_BUS_ADDRESS at that daemon before a notifier or child
 * process can look for a session bus. serve() sets up the shared m_server and claims the service
 * name at the start of a test, and cleanup() gives the name up again, so a test that skips serve()
 * meets a bus without the service. Server and notifiers share one thread: a call is answered only
 * while an event loop runs, as in QCoro::waitFor, QSignalSpy::wait or QTest::qWaitFor.
 */
#include "services/notifications/desktop_notifier.h"
#include "services/notifications/notice_answer.h"
#include "support/stderr_capture.h"
#include "support/temp_folder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>
#include <functional>
#include <qcoro/qcorotask.h>

namespace {

// Used both as the bus name the server registers and as the interface of the signals it sends; it
// has to agree with the Q_CLASSINFO text below, under which the slots are exported.
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

// A notification service for the test's own bus: it offers the capabilities it is given and
// records every notice.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One Notify call as it came in, without its timeout. Notify fills it by position, so the
    // order of the fields matters: replaces stands last here though it is the call's second
    // argument.
    struct Notice
    {
        QString appName;
        QString icon;
        QString summary;
        QString body;
        // Flat pairs of key and label, such as "undo", "Undo", "history", "Show in history"; empty
        // for a notice without buttons.
        QStringList actions;
        QVariantMap hints;
        // The id of the notice this one takes the place of, or 0 for a new one.
        uint replaces = 0;
    };

    // Read afresh at each GetCapabilities call, so a test may change it between two notices.
    QStringList capabilities;
    // New ids are taken from the length of this list, so clearing it starts them at 1 again.
    QList<Notice> notices;
    // Told beforehand: the action the user chooses on each notice with actions once it is up, or
    // "closed" for one dismissed; none for no answer.
    QString answer;
    // Emits a signal by name and arguments. serve() sets it; calling it unset would throw
    // std::bad_function_call, so it must be in place before a notice with actions meets a
    // non-empty answer.
    std::function<void(const QString &, const QVariantList &)> send;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    // The parameter types and their order make up the D-Bus signature that a caller's message has
    // to match; changing one makes the call fail to find this slot.
    uint Notify(const QString &appName, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int)
    {
        // Appended before the id is worked out, so the first notice finds a size of 1 and no new
        // notice gets 0, which stands for "replaces nothing".
        notices.append({appName, icon, summary, body, actions, hints, replaces});
        // A replacement keeps the id it replaces but still adds an entry: after notice 1 and its
        // replacement, the next new notice would be 3.
        const uint id = replaces != 0 ? replaces : uint(notices.size());
        if (!answer.isEmpty() && !actions.isEmpty()) {
            // Put off until the event loop runs again, so the reply carrying the id goes out
            // before signals that mention it. The id is captured by value because this call has
            // returned by then.
            QTimer::singleShot(0, this, [this, id] {
                // A chosen action gives two signals, ActionInvoked and then NotificationClosed; a
                // dismissed notice gives only the second.
                if (answer != QStringLiteral("closed"))
                    send(QStringLiteral("ActionInvoked"), {id, answer});
                // Reason 2 means dismissed by the user and 3 closed by a call. The cast keeps the
                // argument unsigned on the wire, as the signal's signature has it.
                send(QStringLiteral("NotificationClosed"),
                     {id, uint(answer == QStringLiteral("closed") ? 2 : 3)});
            });
        }
        return id;
    }
};

// Notices sent over a session bus of the test's own, to a listening stand-in for the desktop's
// notification service.
class TestDesktopNotifier : public QObject
{
    Q_OBJECT

private:
    QProcess m_daemon;
    // Empty until initTestCase has connected, and still empty when it skipped or failed before
    // that; the cleanup functions check it for this reason.
    std::optional<QDBusConnection> m_serverBus;
    // One object for all tests, exported once in initTestCase; serve() wipes what the test before
    // left in it.
    NotificationServer m_server;

    // Call once at the start of a test that needs the service. A QVERIFY that fails in here
    // records the failure but returns only from this helper, not from the test.
    void serve(const QStringList &capabilities, const QString &answer = QString())
    {
        m_server.capabilities = capabilities;
        m_server.notices.clear();
        m_server.answer = answer;
        // Signals go out over the connection that owns the service name, so receivers see the
        // service itself as their sender.
        m_server.send = [this](const QString &name, const QVariantList &arguments) {
            QDBusMessage signal = QDBusMessage::createSignal(objectPath, serviceName, name);
            signal.setArguments(arguments);
            m_serverBus->send(signal);
        };
        // The name is claimed last, when capabilities, answer and send are ready for the first
        // caller.
        QVERIFY(m_serverBus->registerService(serviceName));
    }

    // The program itself, run to its end while this thread's event loop serves the notices.
    int runTidora(const QStringList &arguments, QByteArray *out = nullptr,
                  const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        // The default environment is read anew at each call, so it holds the private bus address
        // that initTestCase put there, and the child talks to m_server. The result is the exit
        // code, or -1 for a run that timed out or crashed.
        QProcess tidora;
        tidora.setProcessEnvironment(environment);
        tidora.start(QStringLiteral(TIDORA_PROGRAM), arguments);
        // Waits by running the event loop. QProcess::waitForFinished would block this thread, and
        // the child's Notify call would go unanswered while both sides wait.
        if (!QTest::qWaitFor([&] { return tidora.state() == QProcess::NotRunning; }, 120000)) {
            // After two minutes the child is ended and reaped here, so the QProcess is not
            // destroyed with a running process.
            tidora.kill();
            tidora.waitForFinished();
            return -1;
        }
        if (out)
            *out = tidora.readAllStandardOutput();
        // The exit code means nothing after a crash; -1 keeps it apart from the 0 and 1 the tests
        // expect.
        return tidora.exitStatus() == QProcess::NormalExit ? tidora.exitCode() : -1;
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so no test runs without a bus.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed (Debian: dbus-daemon): notifications are not checked");
        // --nofork keeps the daemon a direct child that cleanupTestCase can kill, and
        // --print-address writes the address it chose to standard output, where it is read below.
        m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address")});
        QVERIFY(m_daemon.waitForStarted(10000));
        QDeadlineTimer deadline(10000);
        // The address may arrive in pieces, so this polls for a whole line in steps of 100 ms.
        // After ten seconds it gives up, and the check for an empty address fails the test instead
        // of hanging it.
        while (!m_daemon.canReadLine() && !deadline.hasExpired())
            m_daemon.waitForReadyRead(100);
        const QByteArray address = m_daemon.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // The notifier reaches for the session bus only at its first notice: this one, the test's own.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        // A named connection apart from the session bus connection a notifier opens, so calls
        // between the two really pass through the daemon.
        m_serverBus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("server"));
        QVERIFY(m_serverBus->isConnected());
        // The object stays exported for the whole run; only the service name comes and goes from
        // test to test.
        QVERIFY(m_serverBus->registerObject(objectPath, &m_server, QDBusConnection::ExportAllSlots));
    }

    void cleanupTestCase()
    {
        // The connection is closed while its daemon still runs; the kill comes after.
        if (m_serverBus)
            QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }

    // QtTest runs this after each test and each data row, failed ones included, so every serve()
    // finds the name free.
    void cleanup()
    {
        if (m_serverBus)
            m_serverBus->unregisterService(serviceName);
    }

    void aNoticeOffersUndoWhereTheServiceHasActions()
    {
        serve({QStringLiteral("body"), QStringLiteral("actions")});
        // Undo carries run 42 and history run 43: with different numbers, a mix-up of the two
        // would show in the signals below.
        DesktopNotifier notifier;
        // Both spies exist before the notice is sent, so no early signal is missed.
        QSignalSpy undo(&notifier, &Notifier::undoRequested);
        QSignalSpy history(&notifier, &Notifier::historyRequested);
        QCoro::waitFor(notifier.notifyRun({QDir::homePath() + QStringLiteral("/Downloads"),
                                           QStringLiteral("Sorted 3 files, 1 failed"), 42, 43}));
        QCOMPARE(m_server.notices.size(), 1);
        const NotificationServer::Notice &notice = m_server.notices.front();
        QCOMPARE(notice.appName, QStringLiteral("Tidora"));
        QCOMPARE(notice.icon, QStringLiteral("tidora"));
        QCOMPARE(notice.summary, QStringLiteral("~/Downloads"));
        QCOMPARE(notice.body, QStringLiteral("Sorted 3 files, 1 failed"));
        QCOMPARE(notice.actions, (QStringList{QStringLiteral("undo"), QStringLiteral("Undo"),
                                              QStringLiteral("history"), QStringLiteral("Show in history")}));
        QCOMPARE(notice.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("tidora"));

        // Choosing it asks for the run's undo; another notice's action, or a closed one, asks nothing.
        const auto send = [this](const QString &name, const QVariantList &arguments) {
            QDBusMessage signal = QDBusMessage::createSignal(objectPath, serviceName, name);
            signal.setArguments(arguments);
            QVERIFY(m_serverBus->send(signal));
        };
        // The server's first notice has id 1, so 7 belongs to nobody here. It is sent first, and
        // messages keep their order, so it has been delivered before the real answer arrives.
        send(QStringLiteral("ActionInvoked"), {uint(7), QStringLiteral("undo")});
        send(QStringLiteral("ActionInvoked"), {uint(1), QStringLiteral("undo")});
        QVERIFY(undo.wait(10000));
        QCOMPARE(undo.size(), 1);
        QCOMPARE(undo.front().front().toLongLong(), 42);
        // The notice still answers after its first action: what ends it is NotificationClosed, not
        // ActionInvoked.
        send(QStringLiteral("ActionInvoked"), {uint(1), QStringLiteral("history")});
        QVERIFY(history.wait(10000));
        QCOMPARE(history.front().front().toLongLong(), 43);
        // From here id 1 is forgotten, and the same undo that worked above must go unheard.
        send(QStringLiteral("NotificationClosed"), {uint(1), uint(2)});
        send(QStringLiteral("ActionInvoked"), {uint(1), QStringLiteral("undo")});
        // wait() counts only signals that arrive after it is called, so the earlier undo does not
        // disturb it; the 300 ms pass in full when all is well.
        QVERIFY(!undo.wait(300));
    }

    void noUndoWithoutActionsOrWithoutARun()
    {
        // Two separate reasons for a notice without buttons: first the run (5) is known but the
        // service offers no actions, then the service offers them but no run is given.
        serve({QStringLiteral("body")});
        DesktopNotifier withoutActions;
        QCoro::waitFor(withoutActions.notifyRun(
            {QStringLiteral("/a/In"), QStringLiteral("Successfully sorted 1 files!"), 5}));
        // Set directly, as serve() would also clear the first notice, which is still to be
        // checked.
        m_server.capabilities = QStringList{QStringLiteral("actions")};
        // A second notifier, so nothing the first one learnt of the old capabilities can carry
        // over.
        DesktopNotifier withActions;
        QCoro::waitFor(withActions.notifyRun(
            {QStringLiteral("/a/In"), QStringLiteral("Successfully sorted 1 files!"), {}}));
        QCOMPARE(m_server.notices.size(), 2);
        for (const NotificationServer::Notice &notice : m_server.notices)
            QCOMPARE(notice.actions, QStringList());
    }

    // A run that failed is urgent and says what failed; the folder is named as the user knows it,
    // outside the home folder by its whole path.
    void aFailedRunIsUrgentAndSaysWhatFailed_data()
    {
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<QString>("body");
        // QtTest stores a bare literal as a QString, so it fits the QString column.
        QTest::newRow("one") << QStringList{"a.jpg: Permission denied"}
                             << "Sorted 2 files, 1 failed\na.jpg: Permission denied";
        // Three of the five failures are listed, and the last line counts the other 5 - 3 = 2.
        QTest::newRow("more than three") << QStringList{"a: x", "b: x", "c: x", "d: x", "e: x"}
                                         << "Sorted 2 files, 1 failed\na: x\nb: x\nc: x\nand 2 more";
    }

    void aFailedRunIsUrgentAndSaysWhatFailed()
    {
        QFETCH(QStringList, failures);
        QFETCH(QString, body);
        serve({QStringLiteral("body")});
        DesktopNotifier notifier;
        RunNotice failed{QStringLiteral("/srv/In"), QStringLiteral("Sorted 2 files, 1 failed"), {}};
        failed.failed = true;
        failed.failures = failures;
        QCoro::waitFor(notifier.notifyRun(failed));
        QCoro::waitFor(
            notifier.notifyRun({QDir::homePath(), QStringLiteral("Successfully sorted 1 files!"), {}}));
        QCOMPARE(m_server.notices.size(), 2);
        QCOMPARE(m_server.notices[0].summary, QStringLiteral("/srv/In"));
        QCOMPARE(m_server.notices[0].body, body);
        // Urgency 2 is critical and 1 is normal. toInt() accepts whichever integer type the hint
        // was sent as.
        QCOMPARE(m_server.notices[0].hints.value(QStringLiteral("urgency")).toInt(), 2);
        // The home folder itself is a bare "~", without a slash.
        QCOMPARE(m_server.notices[1].summary, QStringLiteral("~"));
        QCOMPARE(m_server.notices[1].hints.value(QStringLiteral("urgency")).toInt(), 1);
    }

    // The service answers on this thread's event loop while the run waits for it; the notice closed,
    // the run ends.
    void anUnattendedRunThatMovedFilesIsTold()
    {
        // The program waits for an answer to a notice with actions; dismissing it ends that wait
        // at once.
        serve({QStringLiteral("actions")}, QStringLiteral("closed"));
        TempFolder inbox;
        inbox.write(QStringLiteral("photo.jpg"));
        const QStringList sort{QStringLiteral("sort"), inbox.path(), QStringLiteral("--automatic")};
        QCOMPARE(runTidora(sort), 0);
        QCOMPARE(m_server.notices.size(), 1);
        QCOMPARE(m_server.notices.front().summary, inbox.path());
        QCOMPARE(m_server.notices.front().body, QStringLiteral("Successfully sorted 1 files!"));
        QCOMPARE(m_server.notices.front().actions,
                 (QStringList{QStringLiteral("undo"), QStringLiteral("Undo"), QStringLiteral("history"),
                              QStringLiteral("Show in history")}));
        QCOMPARE(m_server.notices.front().hints.value(QStringLiteral("urgency")).toInt(), 1);
        QVERIFY(QFile::exists(inbox.filePath(QStringLiteral("Pictures/photo.jpg"))));

        // A run with nothing to do says nothing.
        QCOMPARE(runTidora(sort), 0);
        // The photo already lies in Pictures, so the second run moves nothing and the count stays
        // at 1.
        QCOMPARE(m_server.notices.size(), 1);

        // A folder holds the name a photo would take: the photo fails, and the notice says so; with
        // nothing moved, there is nothing to undo.
        inbox.makeFolder(QStringLiteral("Pictures/late.jpg"));
        inbox.write(QStringLiteral("late.jpg"));
        // A run with a failed file ends with 1, where the two runs above ended with 0.
        QCOMPARE(runTidora(sort), 1);
        QCOMPARE(m_server.notices.size(), 2);
        QCOMPARE(m_server.notices.back().body,
                 QStringLiteral("Sorted 0 files, 1 failed\nlate.jpg: Is a directory"));
        QCOMPARE(m_server.notices.back().hints.value(QStringLiteral("urgency")).toInt(), 2);
        // The two buttons are decided separately: without a moved file "undo" goes, while the run
        // can still be shown in the history.
        QCOMPARE(m_server.notices.back().actions,
                 (QStringList{QStringLiteral("history"), QStringLiteral("Show in history")}));
    }

    // "Undo" on the notice of an unattended run takes that run back, as tidora undo does.
    void anUnattendedRunIsUndoneFromItsNotice()
    {
        serve({QStringLiteral("actions")}, QStringLiteral("undo"));
        TempFolder inbox;
        inbox.write(QStringLiteral("photo.jpg"));
        QByteArray out;
        QCOMPARE(runTidora({QStringLiteral("sort"), inbox.path(), QStringLiteral("--automatic")}, &out), 0);
        // Both lines come from one process: it sorts, waits for the answer, and then undoes its
        // own run before it ends.
        QCOMPARE(out, QByteArray("Successfully sorted 1 files!\nSuccessfully restored 1 files!\n"));
        QCOMPARE(inbox.list(), QStringList{QStringLiteral("photo.jpg")});
        // Taking the run back sends no second notice.
        QCOMPARE(m_server.notices.size(), 1);
    }

    // "Show in history" opens the window at the run, in a process that outlives the run: started by
    // systemd, in a scope of its own, as the run's unit ends every process it holds.
    void anUnattendedRunsNoticeOpensTheWindowAtTheRun()
    {
        serve({QStringLiteral("actions")}, QStringLiteral("history"));
        TempFolder inbox;
        inbox.write(QStringLiteral("photo.jpg"));
        TempFolder bin;
        const QString called = bin.filePath(QStringLiteral("called"));
        const QString standIn = bin.write(QStringLiteral("systemd-run"),
                                          ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + called + "'\n").toUtf8());
        // Without the execute bit a search of PATH would pass the script over.
        QVERIFY(QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // systemd sets this variable for the processes of a unit; its presence makes the run look
        // like one.
        environment.insert(QStringLiteral("INVOCATION_ID"), QStringLiteral("0123456789abcdef"));
        // A journal of its own, whose first run this is.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), bin.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("PATH"),
                           bin.path() + u':' + environment.value(QStringLiteral("PATH")));
        QCOMPARE(runTidora({QStringLiteral("sort"), inbox.path(), QStringLiteral("--automatic")}, nullptr,
                           environment),
                 0);
        // The command may still be at work when the run has ended. The size is polled, not mere
        // existence, because the shell creates the file before printf writes to it.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(called).size() > 0, 10000);
        QFile words(called);
        QVERIFY(words.open(QIODevice::ReadOnly));
        const QStringList command = QString::fromUtf8(words.readAll()).split(u'\n', Qt::SkipEmptyParts);
        // The "--" ends systemd-run's own options; without it, --show-run would be read as one of
        // them.
        QCOMPARE(command.mid(0, 4), (QStringList{"--user", "--scope", "--quiet", "--"}));
        // Compared by canonical path, so a symbolic link in the build folder does no harm;
        // value(4) gives an empty string, not a crash, if the list is short.
        QCOMPARE(QFileInfo(command.value(4)).canonicalFilePath(),
                 QFileInfo(QStringLiteral(TIDORA_PROGRAM)).canonicalFilePath());
        // The fresh journal makes this sort run number 1.
        QCOMPARE(command.mid(5), (QStringList{"--show-run", "1"}));
        QVERIFY(QFile::exists(inbox.filePath(QStringLiteral("Pictures/photo.jpg"))));
    }

    // A notice nobody answers loses its actions when the wait ends, and stays up as it was.
    void aNoticeNobodyAnswersLosesItsActions()
    {
        serve({QStringLiteral("actions")});
        DesktopNotifier notifier;
        QCoro::waitFor(notifier.notifyRun({QStringLiteral("/a/In"), QStringLiteral("Sorted 1 files"), 3, 3}));
        // Run 3 has an open notice with actions; run 4 was never announced.
        QVERIFY(notifier.awaitsAnswer(3));
        QVERIFY(!notifier.awaitsAnswer(4));
        QCOMPARE(QCoro::waitFor(NoticeAnswer::wait(notifier, 3, std::chrono::milliseconds(200))),
                 NoticeAnswer::Choice::none);
        // The replacement may reach the service after wait() has returned, so the count is polled.
        // It is 2 because a replacement is recorded as an entry of its own.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.notices.size(), 2, 10000);
        // Naming id 1 makes the service change the notice in place instead of showing a second
        // one.
        QCOMPARE(m_server.notices[1].replaces, 1u);
        QCOMPARE(m_server.notices[1].actions, QStringList());
        QCOMPARE(m_server.notices[1].body, m_server.notices[0].body);
        QVERIFY(!notifier.awaitsAnswer(3));
    }

    void aMissingServiceCostsOneLine()
    {
        // No serve() here: the name must be free, as cleanup() left it, and the notices of the
        // test before have to be cleared by hand.
        m_server.notices.clear();
        // Capturing starts before the notifier exists, so nothing it prints is missed.
        StderrCapture errors;
        DesktopNotifier notifier;
        QCoro::waitFor(
            notifier.notifyRun({QStringLiteral("/a/In"), QStringLiteral("Sorted 0 files, 2 failed"), 1}));
        QCOMPARE(m_server.notices.size(), 0);
        const QStringList lines = errors.lines();
        // Checked before front(), which must not be called on an empty list; a failing QCOMPARE
        // leaves the test here.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.front().startsWith(QStringLiteral("tidora: No notification shown: ")),
                 qPrintable(lines.front()));
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "test_desktop_notifier.moc"
