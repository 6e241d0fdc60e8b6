/*
 * Turns a folder and its trigger into the text of systemd user units, and reads such text back.
 * build() gives the folder the form that each line needs: made presentable in Description=, quoted
 * by execWord() in ExecStart=, with only its percent signs doubled in PathChanged=. That last line
 * cannot hold every path, so problem() has to be asked before build(). command() undoes what
 * execWord() did, so a change to the escaping in one needs the matching change in the other.
 */
#include "services/scheduling/systemd_unit_files.h"

#include "services/files/file_name_codec.h"
#include "services/scheduling/systemd_escape.h"

#include <QCoreApplication>

namespace {

const QString prefix = QStringLiteral("tidora-sort-");
// systemd refuses unit names longer than this.
constexpr qsizetype longestUnitName = 255;
const QString longestSuffix = QStringLiteral(".service");

// True for half of a surrogate pair without its other half, which UTF-8 cannot express. In the
// pair D83D DE00 neither unit is alone; DE00 after a plain letter is.
bool isLoneSurrogate(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text[i - 1].isHighSurrogate();
    return false;
}

// Description= expands specifiers and ends at the line's end; it is shown, never run.
QString describedFolder(QStringView folder)
{
    // A line break would end the line and let the rest of the path be read as a line of its own,
    // so control characters are replaced; a folder 50% is written as 50%%.
    QString out;
    for (qsizetype i = 0; i < folder.size(); ++i) {
        const QChar c = folder[i];
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || isLoneSurrogate(folder, i))
            out += QChar::ReplacementCharacter;
        else if (c == QLatin1Char('%'))
            out += QStringLiteral("%%");
        else
            out += c;
    }
    return out;
}

QString onCalendar(ScheduleTrigger trigger)
{
    switch (trigger) {
    case ScheduleTrigger::hourly:
        return QStringLiteral("hourly");
    case ScheduleTrigger::daily:
        return QStringLiteral("daily");
    case ScheduleTrigger::weekly:
        return QStringLiteral("weekly");
    case ScheduleTrigger::atLogin:
    case ScheduleTrigger::onChange:
        break;
    }
    return {};
}

// A condition that skips the service, rather than fail it at every start, once the program has
// gone (its package removed before the schedule); none for a path that a unit line cannot hold.
QString programCondition(const QString &program)
{
    // The path stands unquoted up to the end of its line, so a space needs no escape, but a
    // control character or a lone surrogate leaves the condition out altogether.
    for (qsizetype i = 0; i < program.size(); ++i) {
        if (program[i].unicode() < 0x20 || program[i].unicode() == 0x7f || isLoneSurrogate(program, i))
            return {};
    }
    QString path = program;
    path.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QStringLiteral("ConditionFileIsExecutable=") + path + QLatin1Char('\n');
}

// The words after the program on the service's ExecStart= line.
QString commandWords(ScheduleTrigger trigger, const QString &folder, bool allowSystemFolder,
                     const QStringList &options)
{
    // The second word is the folder, quoted from the parameter; the first and third go in as they
    // are, and whatever follows is quoted. This relies on the order in which arguments() returns
    // them.
    QStringList words = ScheduleTriggers::arguments(trigger, folder, allowSystemFolder, options);
    words[1] = SystemdUnitFiles::execWord(folder);
    for (qsizetype i = 3; i < words.size(); ++i)
        words[i] = SystemdUnitFiles::execWord(words[i]);
    return words.join(QLatin1Char(' '));
}

QString tr(const char *text)
{
    return QCoreApplication::translate("SystemdUnitFiles", text);
}

} // namespace

QString SystemdUnitFiles::baseName(const QString &folder)
{
    // With the 8 characters of .service off the limit, 247 are left for the base name; .timer and
    // .path are shorter and fit as well.
    return SystemdEscape::boundedName(prefix, FileNameCodec::encode(folder),
                                      longestUnitName - longestSuffix.size());
}

QString SystemdUnitFiles::mainUnit(const QString &folder, ScheduleTrigger trigger)
{
    switch (trigger) {
    case ScheduleTrigger::atLogin:
        return baseName(folder) + QStringLiteral(".service");
    case ScheduleTrigger::onChange:
        return baseName(folder) + QStringLiteral(".path");
    case ScheduleTrigger::hourly:
    case ScheduleTrigger::daily:
    case ScheduleTrigger::weekly:
        break;
    }
    return baseName(folder) + QStringLiteral(".timer");
}

std::optional<QString> SystemdUnitFiles::problem(const QString &folder, ScheduleTrigger trigger)
{
    // Only a path unit needs the check: the other triggers have the folder in ExecStart= alone,
    // where execWord() escapes it.
    if (trigger != ScheduleTrigger::onChange)
        return std::nullopt;
    // PathChanged= takes the path as the rest of its line, unquoted and in UTF-8.
    for (qsizetype i = 0; i < folder.size(); ++i) {
        if (folder[i].unicode() < 0x20 || folder[i].unicode() == 0x7f || isLoneSurrogate(folder, i))
            return tr("systemd cannot watch a folder whose path holds control characters or bytes "
                      "that are not UTF-8: %1")
                .arg(folder);
    }
    // systemd strips blanks at a line's end and takes a backslash there as a sign that the line
    // goes on, so either would make it watch another path. back() needs a character, hence the
    // test for an empty path.
    if (folder.endsWith(QLatin1Char('\\')) || (!folder.isEmpty() && folder.back().isSpace()))
        return tr("systemd cannot watch a folder whose path ends in a space or a backslash: %1").arg(folder);
    return std::nullopt;
}

// Works in one pass over the source, so that an escape just written is not escaped again: 5% "x"
// becomes "5%% \"x\"", outer quotes included.
QString SystemdUnitFiles::execWord(QStringView word)
{
    // systemd first unquotes the word and resolves C escapes, then expands "%" specifiers, and at
    // each start expands "$" variables: each is escaped for its own step.
    QString out(QLatin1Char('"'));
    // Bytes are printed through unsigned char: where char is signed, the byte e9 would otherwise
    // widen to ffffffe9 instead of giving \xe9.
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word[i];
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'"')
            out += QLatin1Char('\\') + c;
        else if (u == u'%' || u == u'$')
            out += QString(2, c);
        else if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u < 0x20 || u == 0x7f)
            out += QString::asprintf("\\x%02x", unsigned(u));
        else if (isLoneSurrogate(word, i)) // a byte of a file name that is not UTF-8
            for (const char byte : FileNameCodec::encode(word.sliced(i, 1)))
                out += QString::asprintf("\\x%02x", unsigned(static_cast<unsigned char>(byte)));
        else
            out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QList<SystemdUnitFiles::File> SystemdUnitFiles::build(const QString &program, const QString &folder,
                                                      ScheduleTrigger trigger, bool allowSystemFolder,
                                                      const QStringList &options)
{
    const QString base = baseName(folder);
    const QString described = describedFolder(folder);
    const QString description = QStringLiteral("Description=") + tr("Tidora sorts \"%1\"").arg(described);
    // The program's own path is not expanded for variables, only its copy as the first argument,
    // which Qt does not read: a "$" in it stays single.
    QString programWord = execWord(program);
    // execWord() doubled each dollar sign, so halving them restores the path: /opt/a$b had become
    // /opt/a$$b and is /opt/a$b again.
    programWord.replace(QStringLiteral("$$"), QStringLiteral("$"));

    // arg() applies to the last literal only, so percent signs in the description and the
    // condition are left alone. Both values go in with one call, since a second would also replace
    // a %2 inside the first value.
    QString service =
        QStringLiteral("[Unit]\n") + description + QLatin1Char('\n') + programCondition(program) +
        QStringLiteral("\n[Service]\nType=oneshot\nExecStart=%1 %2\n"
                       "# Stopped, a run ends after the file it is moving, journaled, and then\n"
                       "# by the signal it was sent: a clean end for a stop, not a failure.\n"
                       "SuccessExitStatus=SIGINT SIGTERM SIGHUP\n")
            .arg(programWord, commandWords(trigger, folder, allowSystemFolder, options));
    if (trigger == ScheduleTrigger::atLogin)
        service += QStringLiteral("\n[Install]\nWantedBy=default.target\n");
    // toUtf8() loses nothing of the folder: its lone surrogates were replaced in the description
    // and written as \x escapes in the command.
    QList<File> files{{base + QStringLiteral(".service"), service.toUtf8()}};

    const QString calendar = onCalendar(trigger);
    if (!calendar.isEmpty()) {
        files.append({base + QStringLiteral(".timer"),
                      (QStringLiteral("[Unit]\n") + description +
                       QStringLiteral("\n\n[Timer]\nOnCalendar=%1\n"
                                      "# A run missed while the computer was off happens at its next start.\n"
                                      "Persistent=true\nRandomizedDelaySec=60\n\n"
                                      "[Install]\nWantedBy=timers.target\n")
                           .arg(calendar))
                          .toUtf8()});
    } else if (trigger == ScheduleTrigger::onChange) {
        // The path unit starts the timer at each change; starting a timer that already counts down
        // changes nothing, so the changes of the quiet period make one run at its end.
        files.append(
            {base + QStringLiteral(".timer"),
             (QStringLiteral("[Unit]\n") + description +
              QStringLiteral("\n\n[Timer]\nOnActiveSec=%1\nAccuracySec=1s\nRemainAfterElapse=false\n")
                  .arg(quietSeconds))
                 .toUtf8()});
        // Percent signs are all that is left to escape once problem() has turned away the other
        // paths. Unit= is needed because a path unit by default starts the service of its own
        // name, which would skip the timer.
        QString path = folder;
        path.replace(QLatin1Char('%'), QStringLiteral("%%"));
        files.append(
            {base + QStringLiteral(".path"), (QStringLiteral("[Unit]\n") + description +
                                              QStringLiteral("\n\n[Path]\nPathChanged=%1\nUnit=%2.timer\n\n"
                                                             "[Install]\nWantedBy=paths.target\n")
                                                  .arg(path, base))
                                                 .toUtf8()});
    }
    return files;
}

// Returns the first match, in whatever section. Only blanks may stand between key and equals sign,
// so ExecStart does not match ExecStartPre=. A key with nothing after the sign gives an empty
// value, not none.
std::optional<QByteArray> SystemdUnitFiles::value(const QByteArray &unitText, QByteArrayView key)
{
    for (const QByteArray &line : unitText.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith(key) && trimmed.mid(key.size()).trimmed().startsWith('='))
            return trimmed.mid(trimmed.indexOf('=') + 1).trimmed();
    }
    return std::nullopt;
}

// Collects bytes and decodes a word only once it is complete, since the bytes of one character may
// come from several \x escapes. None when the line is missing or a quote stays open.
std::optional<QStringList> SystemdUnitFiles::command(const QByteArray &serviceText)
{
    const std::optional<QByteArray> line = value(serviceText, "ExecStart");
    if (!line)
        return std::nullopt;
    QStringList words;
    qsizetype i = 0;
    const qsizetype size = line->size();
    // The 0x20 bit turns F into f and is already set in the digits.
    const auto hexDigit = [](char c) {
        return QByteArrayLiteral("0123456789abcdef").indexOf(char(c | 0x20));
    };
    while (i < size) {
        while (i < size && (line->at(i) == ' ' || line->at(i) == '\t'))
            ++i;
        if (i == size)
            break;
        QByteArray word;
        bool quoted = false;
        for (; i < size; ++i) {
            const char c = line->at(i);
            if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && (c == ' ' || c == '\t')) {
                break;
            } else if (c == '\\' && i + 1 < size) {
                const char next = line->at(++i);
                if (next == 'n') {
                    word += '\n';
                } else if (next == 't') {
                    word += '\t';
                } else if (next == 'x' && i + 2 < size && hexDigit(line->at(i + 1)) >= 0 &&
                           hexDigit(line->at(i + 2)) >= 0) {
                    // For \xe9 this is 14 * 16 + 9 = 233. The step of two leaves i on the last
                    // digit, and the loop moves past it.
                    word += char(hexDigit(line->at(i + 1)) * 16 + hexDigit(line->at(i + 2)));
                    i += 2;
                } else {
                    word += next;
                }
            } else if ((c == '%' || (c == '$' && !words.isEmpty())) && i + 1 < size && line->at(i + 1) == c) {
                // Two signs make one. A dollar sign is halved only from the second word on,
                // because build() leaves it single in the program's path.
                word += c;
                ++i;
            } else {
                word += c;
            }
        }
        if (quoted)
            return std::nullopt;
        words.append(FileNameCodec::decode(word));
    }
    return words;
}
