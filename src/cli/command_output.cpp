/*
 * Formats what the commands print and sends it through one function, write, which flushes each
 * piece. The first failure on standard output is kept in outputError while later prints still go
 * on. closeStandardOutput tells of it at the end, so it has to be called after the last print.
 */
#include "cli/command_output.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Why the first write to standard output that failed did; 0 while none has.
int outputError = 0;

// A failure on standard error is not recorded, as there would be nowhere left to tell it.
void write(std::FILE *stream, const QByteArray &bytes)
{
    // Cleared so that an old error is not taken for this write's; if the failure sets none, EIO
    // stands in.
    errno = 0;
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream) ==
                             static_cast<size_t>(bytes.size()) &&
                         std::fflush(stream) == 0;
    if (!written && stream == stdout && outputError == 0)
        outputError = errno != 0 ? errno : EIO;
}

// Two digits at least: 7 becomes \x07.
QString hexEscape(unsigned int byte)
{
    return QStringLiteral("\\x") + QString::number(byte, 16).rightJustified(2, u'0');
}

} // namespace

QString CommandOutput::escaped(QStringView text)
{
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A low surrogate counts as a raw byte only when alone: 0xDCFF gives \xff, but 0xDC80
        // after 0xD83D is half of a real character and stays.
        if (c == u'\n')
            line += QStringLiteral("\\n");
        else if (c == u'\t')
            line += QStringLiteral("\\t");
        else if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            line += hexEscape(c);
        else if (c >= 0xDC80 && c <= 0xDCFF && !(i > 0 && text[i - 1].isHighSurrogate()))
            line += hexEscape(c - 0xDC00u);
        else
            line += text[i];
    }
    return line;
}

void CommandOutput::printResult(const QString &text)
{
    // The line break is added after escaping, or it would be escaped too.
    write(stdout, escaped(text).toUtf8() + '\n');
}

void CommandOutput::printText(const QString &text)
{
    write(stdout, text.toUtf8() + '\n');
}

void CommandOutput::printError(const QString &line)
{
    write(stderr, "tidora: " + escaped(line).toUtf8() + '\n');
}

// Overwrites the caller's values for these keys, except "error", which becomes null only if
// absent.
void CommandOutput::printJson(const QString &command, int exitStatus, QJsonObject object)
{
    object.insert(QStringLiteral("version"), jsonVersion);
    object.insert(QStringLiteral("tidora_version"), QCoreApplication::applicationVersion());
    object.insert(QStringLiteral("command"), command.isEmpty() ? QJsonValue() : QJsonValue(command));
    object.insert(QStringLiteral("exit_status"), exitStatus);
    if (!object.contains(QStringLiteral("error")))
        object.insert(QStringLiteral("error"), QJsonValue());
    // Bytes of a file name that are not UTF-8 are lone surrogates here, which JSON writes as \udcXX.
    write(stdout, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void CommandOutput::printProgress(const QByteArray &text)
{
    write(stderr, text);
}

bool CommandOutput::errorsGoToTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

int CommandOutput::terminalWidth()
{
    // Asks about standard error, where progress is written.
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::optional<QString> CommandOutput::helpOrVersion(const QCommandLineParser &parser)
{
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        // Qt names the program as it was started, its whole path included.
        QString text = parser.helpText().trimmed();
        // "Usage: /usr/bin/tidora [options]" becomes "Usage: tidora [options]"; text that starts
        // otherwise is left alone.
        const QString started = QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0);
        if (text.startsWith(started))
            text.replace(0, started.size(), QStringLiteral("Usage: tidora"));
        return text;
    }
    if (parser.isSet(QStringLiteral("version")))
        return QStringLiteral("tidora ") + QCoreApplication::applicationVersion();
    return std::nullopt;
}

bool CommandOutput::closeStandardOutput()
{
    errno = 0;
    // fclose may be the first to fail, but an earlier error is kept, being nearer the cause.
    if (std::fclose(stdout) != 0 && outputError == 0)
        outputError = errno != 0 ? errno : EIO;
    if (outputError == 0)
        return true;
    printError(QCoreApplication::translate("CommandOutput", "write error: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(outputError))));
    return false;
}
