#include "services/rules/destination_template.h"

#include "services/rules/rule_subject.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <climits>
#include <ctime>

namespace {

struct TemplateTexts
{
    Q_DECLARE_TR_FUNCTIONS(DestinationTemplate)
};

// One folder name as the file system takes it: at most NAME_MAX bytes, no "/" (the caller splits
// on it), no NUL and, since no user means one, no control characters.
std::optional<QString> unholdableName(const QString &name)
{
    if (name.toUtf8().size() > NAME_MAX)
        return TemplateTexts::tr("the folder name \"%1\" is longer than a file system can hold").arg(name);
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return TemplateTexts::tr("the folder name \"%1\" holds a control character").arg(name);
    }
    return std::nullopt;
}

QString dateOf(const QDateTime &time, const QString &format)
{
    return time.toString(format.isEmpty() ? QStringLiteral("yyyy-MM-dd") : format);
}

// A file's time in the local time zone, as the system's C library converts it: Qt's own conversion
// costs a time-zone lookup per file, more than the rest of the plan. The result is marked UTC so
// that formatting it converts nothing more.
QDateTime localTime(qint64 ns)
{
    const time_t seconds = static_cast<time_t>(ns / 1'000'000'000);
    struct tm local;
    if (!localtime_r(&seconds, &local))
        return QDateTime::fromMSecsSinceEpoch(ns / 1'000'000);
    return QDateTime(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                     QTime(local.tm_hour, local.tm_min, local.tm_sec), Qt::UTC);
}

} // namespace

std::optional<DestinationTemplate> DestinationTemplate::parse(const QString &text, QString &error)
{
    DestinationTemplate result;
    result.m_text = text;
    if (text.trimmed().isEmpty()) {
        error = TemplateTexts::tr("the destination is empty");
        return std::nullopt;
    }
    if (text.startsWith(u'/') || text.startsWith(u'~')) {
        error = TemplateTexts::tr(
            "the destination must be a folder inside the chosen folder, not an absolute path");
        return std::nullopt;
    }
    // The chosen folder itself: the files stay where they are.
    if (text == u"." || text == u"./")
        return result;
    const QStringList components = text.split(u'/');
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString &component = components[i];
        if (component.isEmpty() && i + 1 < components.size()) {
            error = TemplateTexts::tr("the destination has an empty folder name (\"//\")");
            return std::nullopt;
        }
        if (component == u"..") {
            error = TemplateTexts::tr("the destination may not lead out of the chosen folder (\"..\")");
            return std::nullopt;
        }
        if (component == u".") {
            error = TemplateTexts::tr("the destination has a \".\" folder name");
            return std::nullopt;
        }
    }
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype open = text.indexOf(u'{', at);
        const qsizetype literalEnd = open < 0 ? text.size() : open;
        if (literalEnd > at)
            result.m_parts.append({Part::Kind::text, text.mid(at, literalEnd - at)});
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'}', open);
        if (close < 0) {
            error = TemplateTexts::tr("the destination has a \"{\" without its \"}\"");
            return std::nullopt;
        }
        const QString field = text.mid(open + 1, close - open - 1);
        const QString key = field.section(u':', 0, 0);
        const QString format = field.section(u':', 1);
        Part part{Part::Kind::text, format};
        if (key == u"modified")
            part.kind = Part::Kind::modified;
        else if (key == u"created")
            part.kind = Part::Kind::created;
        else if (key == u"taken")
            part.kind = Part::Kind::taken;
        else if (key == u"path" && format.isEmpty())
            part.kind = Part::Kind::path;
        else if (key == u"name" && format.isEmpty())
            part.kind = Part::Kind::name;
        else {
            error =
                TemplateTexts::tr("the destination has an unknown field {%1}; known are {modified:FORMAT}, "
                                  "{created:FORMAT}, {taken:FORMAT}, {path} and {name}")
                    .arg(field);
            return std::nullopt;
        }
        if (part.kind != Part::Kind::path && part.kind != Part::Kind::name && format.contains(u'/')) {
            error = TemplateTexts::tr("the date format of {%1} may not hold \"/\"").arg(field);
            return std::nullopt;
        }
        result.m_parts.append(part);
        at = close + 1;
    }
    for (const QString &component : components) {
        if (!component.contains(u'{')) {
            if (const std::optional<QString> problem = unholdableName(component)) {
                error = *problem;
                return std::nullopt;
            }
        }
    }
    return result;
}

bool DestinationTemplate::usesTaken() const
{
    return std::any_of(m_parts.cbegin(), m_parts.cend(),
                       [](const Part &part) { return part.kind == Part::Kind::taken; });
}

bool DestinationTemplate::usesPath() const
{
    return std::any_of(m_parts.cbegin(), m_parts.cend(),
                       [](const Part &part) { return part.kind == Part::Kind::path; });
}

QString DestinationTemplate::fixedFolder() const
{
    if (m_parts.isEmpty())
        return {};
    QString fixed = m_parts.front().kind == Part::Kind::text ? m_parts.front().text : QString();
    if (m_parts.size() > 1)
        fixed.truncate(std::max<qsizetype>(fixed.lastIndexOf(u'/'), 0));
    while (fixed.endsWith(u'/'))
        fixed.chop(1);
    return fixed;
}

QString DestinationTemplate::expand(RuleSubject &subject, QString *dateSource) const
{
    QString expanded;
    for (const Part &part : m_parts) {
        switch (part.kind) {
        case Part::Kind::text:
            expanded += part.text;
            break;
        case Part::Kind::modified:
            expanded += dateOf(localTime(subject.modifiedNs()), part.text);
            break;
        case Part::Kind::created: {
            const qint64 birth = subject.birthNs().value_or(subject.modifiedNs());
            expanded += dateOf(localTime(birth), part.text);
            break;
        }
        case Part::Kind::taken: {
            const PhotoDate &taken = subject.taken();
            expanded += dateOf(taken.time, part.text);
            if (dateSource)
                *dateSource = PhotoDate::describe(taken.source);
            break;
        }
        case Part::Kind::path:
            expanded += subject.subfolder();
            break;
        case Part::Kind::name: {
            const QString &name = subject.fileName();
            const qsizetype dot = name.lastIndexOf(u'.');
            expanded += dot > 0 ? name.left(dot) : name;
            break;
        }
        }
    }
    // Dates fill in no "/" and no level of their own (the formats are checked when read): only a
    // {path} or a {name} can leave a level to mend.
    const bool mayMend = std::any_of(m_parts.cbegin(), m_parts.cend(), [](const Part &part) {
        return part.kind == Part::Kind::path || part.kind == Part::Kind::name;
    });
    if (!mayMend)
        return expanded;
    // A field that came out empty ({path} of a file in the chosen folder) leaves no empty level,
    // and a value that would name no folder a file system holds leaves the level out.
    QStringList levels;
    for (const QString &level : expanded.split(u'/', Qt::SkipEmptyParts)) {
        if (level != u"." && level != u".." && !unholdableName(level))
            levels.append(level);
    }
    return levels.join(u'/');
}
