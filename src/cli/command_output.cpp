/*
 * Turns text into UTF-8 bytes and writes each piece with one call and a flush, which keeps results
 * and errors in step when both streams share a terminal. The terminal questions are asked of
 * standard error, because that is where progress goes.
 */
#include "cli/command_output.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

void CommandOutput::printResult(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void CommandOutput::printError(const QString &line)
{
    const QByteArray bytes = "tidora: " + line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void CommandOutput::printProgress(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}

bool CommandOutput::errorsGoToTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

int CommandOutput::terminalWidth()
{
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}
