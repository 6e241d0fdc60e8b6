/*
 * Starts a program directly, with no shell, and turns each way it can end into a CommandOutcome. A
 * run goes through lookup, start and wait, and each can return early with its own error text. Only
 * a run that finished has its output and exit code read. The exit code stays at -1 on the other
 * paths, so succeeded() is false for them even when started is already true.
 */
#include "services/scheduling/process_scheduler_commands.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <qcoro/qcoroprocess.h>

ProcessSchedulerCommands::ProcessSchedulerCommands(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{}

QCoro::Task<CommandOutcome> ProcessSchedulerCommands::run(QString program, QStringList arguments)
{
    CommandOutcome outcome;
    // Looked up first: a program that cannot start would keep the wait below for its whole timeout.
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        outcome.error = QCoreApplication::translate("SchedulerCommands", "%1 is not installed").arg(program);
        co_return outcome;
    }
    QProcess process;
    // A command that asks for input reads end of file at once instead of waiting for an answer
    // nobody can give.
    process.setStandardInputFile(QProcess::nullDevice());
    // Named, so that the wrapper outlives the waits it starts.
    auto awaitable = qCoro(process);
    QCoro::Task<bool> starting = awaitable.start(path, arguments, QIODevice::ReadOnly, m_timeout);
    if (!co_await starting) {
        outcome.error = QCoreApplication::translate("SchedulerCommands", "Cannot run %1: %2")
                            .arg(program, process.errorString());
        co_return outcome;
    }
    outcome.started = true;
    QCoro::Task<bool> finishing = awaitable.waitForFinished(m_timeout);
    if (!co_await finishing) {
        process.kill();
        // The wait lets the killed process be collected here, off the event loop's back; a
        // QProcess destroyed while its process still runs blocks the thread.
        QCoro::Task<bool> killed = awaitable.waitForFinished(std::chrono::seconds(5));
        co_await killed;
        outcome.error =
            QCoreApplication::translate("SchedulerCommands", "%1 did not answer in time").arg(program);
        co_return outcome;
    }
    outcome.output = process.readAllStandardOutput();
    outcome.error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    // An exit code means something only after a normal exit. After a crash the command's own error
    // text wins over the general message.
    if (process.exitStatus() == QProcess::NormalExit)
        outcome.exitCode = process.exitCode();
    else if (outcome.error.isEmpty())
        outcome.error = QCoreApplication::translate("SchedulerCommands", "%1 crashed").arg(program);
    co_return outcome;
}
