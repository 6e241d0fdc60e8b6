#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

// How one command of the system's scheduler ended.
struct CommandOutcome
{
    bool started = false; // the program was found and ran
    int exitCode = -1;
    QByteArray output; // standard output
    QString error;     // standard error, or why the program did not run or did not end
    bool succeeded() const { return started && exitCode == 0; }
};

// Runs the scheduler's own commands (systemctl, launchctl) with their arguments as a list, never
// through a shell, so that no folder name can change what a command does.
class SchedulerCommands
{
public:
    virtual ~SchedulerCommands() = default;
    // Never throws: every failure is in the outcome.
    virtual QCoro::Task<CommandOutcome> run(QString program, QStringList arguments) = 0;
};
