#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <optional>

class QCommandLineParser;

// Where a command writes: its result on standard output, its errors on standard error, one line
// each, written at once so that a script reading the pipe sees them as they come.
class CommandOutput
{
public:
    // The version of the JSON objects' format: raised when a key changes its meaning or goes.
    static constexpr int jsonVersion = 1;

    // One line: control characters and bytes that are not UTF-8 in it are escaped.
    static void printResult(const QString &text);
    // Text of several lines, such as help, written as it is.
    static void printText(const QString &text);
    // "tidora: " and the line, escaped as printResult's.
    static void printError(const QString &line);
    // The command's one JSON object, with the keys every object has: the format's version, the
    // program's, the command, the exit status, and the error (null when there is none).
    static void printJson(const QString &command, int exitStatus, QJsonObject object);
    // Written as it is, without a line break: a progress line that redraws itself.
    static void printProgress(const QByteArray &text);
    // Only a person at a terminal is shown progress.
    static bool errorsGoToTerminal();
    // The terminal's width in columns, or 0 when it does not say.
    static int terminalWidth();

    // Text as one line for a terminal or a log: a line break as \n, a tab as \t, another control
    // character or a byte that is not UTF-8 (held as FileNameCodec holds it) as \xHH, so that a
    // file name cannot split a line or move the terminal's cursor. Backslashes stay as they are: a
    // command to copy, such as a unit name of systemd's, stays one to copy.
    static QString escaped(QStringView text);

    // What --help, --help-all and --version print, whatever else is given; none when neither is.
    static std::optional<QString> helpOrVersion(const QCommandLineParser &parser);

    // Flushes and closes standard output; a failed write or close is told in one line. Gives
    // whether everything written arrived, as the exit status must say.
    static bool closeStandardOutput();
};
