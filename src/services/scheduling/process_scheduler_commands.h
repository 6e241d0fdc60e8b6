#pragma once

#include "services/scheduling/scheduler_commands.h"

#include <chrono>

// Runs each command as a process of its own, found on PATH, and waits for it without blocking the
// event loop. A command that does not end in time is killed.
class ProcessSchedulerCommands : public SchedulerCommands
{
public:
    explicit ProcessSchedulerCommands(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    QCoro::Task<CommandOutcome> run(QString program, QStringList arguments) override;

private:
    std::chrono::milliseconds m_timeout;
};
