#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <optional>

// The program's face without a window: reads the command from the arguments and runs it on Qt Core
// alone, so that it needs no display (over SSH, from cron, in a service of the user's session).
class CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)

public:
    // Runs the command the arguments name and gives the exit status.
    static int run(const QStringList &arguments);
    // The run of `tidora --show-run RUN`, which opens the window with the history at that run; none
    // for any other arguments.
    static std::optional<qint64> windowRun(const QStringList &arguments);
};
