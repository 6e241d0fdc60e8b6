#pragma once

#include <QString>

// Where a command writes: its result on standard output, its errors on standard error, one line
// each, written at once so that a script reading the pipe sees them as they come.
class CommandOutput
{
public:
    static void printResult(const QString &text);
    // "tidora: " and the line.
    static void printError(const QString &line);
    // Written as it is, without a line break: a progress line that redraws itself.
    static void printProgress(const QByteArray &text);
    // Only a person at a terminal is shown progress.
    static bool errorsGoToTerminal();
    // The terminal's width in columns, or 0 when it does not say.
    static int terminalWidth();
};
