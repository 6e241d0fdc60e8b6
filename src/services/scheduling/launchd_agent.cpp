/*
 * Writes the launchd property list that sorts one folder on a schedule, and reads such a list back
 * into its label, arguments and trigger. build() and read() mirror each other: intervalOf() turns
 * periodic triggers into seconds for one and is searched in reverse by the other, and a folder
 * written as a file URL is decoded again. For a change trigger, problem() has to come back empty
 * before build(), because the watched path is written as it stands.
 */
#include "services/scheduling/launchd_agent.h"

#include "services/files/file_name_codec.h"
#include "services/scheduling/systemd_escape.h"

#include <QCoreApplication>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

const QString labelPrefix = QStringLiteral("org.tidora.Tidora.sort.");
// File names are at most this long on the file systems macOS uses.
constexpr qsizetype longestFileName = 255;

// Seconds between runs for the periodic triggers, such as 7 times 86400 = 604800 for weekly; none
// for the two triggers that an event sets off.
std::optional<int> intervalOf(ScheduleTrigger trigger)
{
    switch (trigger) {
    case ScheduleTrigger::hourly:
        return 3600;
    case ScheduleTrigger::daily:
        return 86400;
    case ScheduleTrigger::weekly:
        return 604800;
    case ScheduleTrigger::atLogin:
    case ScheduleTrigger::onChange:
        break;
    }
    return std::nullopt;
}

// The gap from 0xd800 to 0xdfff leaves out surrogates, and 0xd, the carriage return, is missing as
// well.
bool allowedInXml(char32_t c)
{
    return c == 0x9 || c == 0xa || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) ||
           (c >= 0x10000 && c <= 0x10ffff);
}

// XML cannot carry control characters, nor the lone surrogates that stand for bytes that are not
// UTF-8, and a carriage return would come back as a line feed.
bool xmlCarries(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A valid pair is judged as one code point: D83D DCC1 becomes 0x1F4C1 and passes. Half a
        // pair falls in the surrogate gap and fails.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!allowedInXml(c) || c == 0xd)
            return false;
    }
    return true;
}

void writeString(QXmlStreamWriter &xml, const QString &text)
{
    xml.writeTextElement(QStringLiteral("string"), text);
}

} // namespace

QString LaunchdAgent::label(const QString &folder)
{
    // The label has to fit a file name together with its suffix: 255 less the 6 characters of
    // ".plist" leaves 249. sizeof counts the terminating null too, hence the 1 taken off.
    return SystemdEscape::boundedName(labelPrefix, FileNameCodec::encode(folder),
                                      longestFileName - qsizetype(sizeof(".plist") - 1));
}

std::optional<QString> LaunchdAgent::problem(const QString &folder, ScheduleTrigger trigger)
{
    // The other triggers name the folder only among the arguments, where build() can fall back to
    // a file URL; a watched path has no such way out.
    if (trigger != ScheduleTrigger::onChange || xmlCarries(folder))
        return std::nullopt;
    return QCoreApplication::translate("LaunchdAgent",
                                       "launchd cannot watch a folder whose path holds control characters or "
                                       "bytes that are not UTF-8: %1")
        .arg(folder);
}

QByteArray LaunchdAgent::build(const QString &program, const QString &folder, ScheduleTrigger trigger,
                               bool allowSystemFolder, const QStringList &options)
{
    QByteArray plist;
    QXmlStreamWriter xml(&plist);
    xml.setAutoFormatting(true);
    // A negative indent makes Qt use tabs, here one per level.
    xml.setAutoFormattingIndent(-1);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("dict"));
    xml.writeTextElement(QStringLiteral("key"), QStringLiteral("Label"));
    writeString(xml, label(folder));
    xml.writeTextElement(QStringLiteral("key"), QStringLiteral("ProgramArguments"));
    xml.writeStartElement(QStringLiteral("array"));
    writeString(xml, program);
    for (const QString &argument :
         ScheduleTriggers::arguments(trigger, xmlCarries(folder) ? folder : FileNameCodec::toFileUrl(folder),
                                     allowSystemFolder, options))
        writeString(xml, argument);
    xml.writeEndElement();
    xml.writeTextElement(QStringLiteral("key"), QStringLiteral("ProcessType"));
    writeString(xml, QStringLiteral("Background"));
    if (const std::optional<int> interval = intervalOf(trigger)) {
        xml.writeTextElement(QStringLiteral("key"), QStringLiteral("StartInterval"));
        xml.writeTextElement(QStringLiteral("integer"), QString::number(*interval));
    } else if (trigger == ScheduleTrigger::atLogin) {
        xml.writeTextElement(QStringLiteral("key"), QStringLiteral("RunAtLoad"));
        xml.writeEmptyElement(QStringLiteral("true"));
    } else {
        xml.writeTextElement(QStringLiteral("key"), QStringLiteral("WatchPaths"));
        xml.writeStartElement(QStringLiteral("array"));
        writeString(xml, folder);
        xml.writeEndElement();
        // launchd starts the agent at most once per this many seconds, however many changes come.
        xml.writeTextElement(QStringLiteral("key"), QStringLiteral("ThrottleInterval"));
        xml.writeTextElement(QStringLiteral("integer"), QString::number(quietSeconds));
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return plist;
}

std::optional<LaunchdAgent::Agent> LaunchdAgent::read(const QByteArray &plist)
{
    QXmlStreamReader xml(plist);
    if (!xml.readNextStartElement() || xml.name() != QStringLiteral("plist") || !xml.readNextStartElement() ||
        xml.name() != QStringLiteral("dict"))
        return std::nullopt;
    Agent agent;
    std::optional<int> interval;
    bool runAtLoad = false;
    bool watches = false;
    // The dict is a flat run of key and value elements. Each pass has to read its value to the end
    // tag, or the next readNextStartElement() would start from inside it.
    while (xml.readNextStartElement()) {
        if (xml.name() != QStringLiteral("key"))
            return std::nullopt;
        const QString key = xml.readElementText();
        if (!xml.readNextStartElement())
            return std::nullopt;
        const QString type = xml.name().toString();
        if (type == QStringLiteral("array")) {
            QStringList items;
            while (xml.readNextStartElement())
                items.append(xml.readElementText());
            // Arguments that do not decode as a file URL stay as written.
            if (key == QStringLiteral("ProgramArguments"))
                for (const QString &item : items)
                    agent.arguments.append(FileNameCodec::fromFileUrl(item).value_or(item));
            else if (key == QStringLiteral("WatchPaths"))
                watches = !items.isEmpty();
        } else if (type == QStringLiteral("true") || type == QStringLiteral("false")) {
            if (key == QStringLiteral("RunAtLoad"))
                runAtLoad = type == QStringLiteral("true");
            xml.skipCurrentElement();
        } else {
            // A nested element makes readElementText() raise an error, which fails the whole read
            // below; an interval that is no number becomes 0, which matches no trigger.
            const QString text = xml.readElementText();
            if (key == QStringLiteral("Label"))
                agent.label = text;
            else if (key == QStringLiteral("StartInterval"))
                interval = text.toInt();
        }
    }
    // The loop also ends on malformed XML, so reaching this point does not yet mean that the dict
    // was read whole.
    if (xml.hasError() || agent.label.isEmpty())
        return std::nullopt;
    // Watching wins over running at load, and either wins over an interval.
    if (watches) {
        agent.trigger = ScheduleTrigger::onChange;
    } else if (runAtLoad) {
        agent.trigger = ScheduleTrigger::atLogin;
    } else {
        // Without the test of interval, a list with no StartInterval could match atLogin or
        // onChange, since intervalOf() gives none for them too. A value such as 7200 equals no
        // trigger's interval, and the list is refused.
        const auto period = std::find_if(
            ScheduleTriggers::values.begin(), ScheduleTriggers::values.end(),
            [&](ScheduleTrigger trigger) { return interval && intervalOf(trigger) == interval; });
        if (period == ScheduleTriggers::values.end())
            return std::nullopt;
        agent.trigger = *period;
    }
    return agent;
}
