/*
 * Walks a JSON value and a schema side by side and returns a text for each mismatch found, so an
 * empty list means a match. violations() starts check() at the root; check() calls itself for
 * $ref, anyOf and array items, and hands objects to checkObject(), which calls check() again for
 * each named member. A path such as $.runs[0].id grows along the way and tells where a mismatch
 * lies. The whole schema stays in m_root because $ref looks up its definitions there, however deep
 * the walk is.
 */
#include "support/json_schema.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The keywords check() lets through. $schema, $id, title and description have no effect on the
// result, so a keyword that restricts values belongs here only together with code that enforces
// it.
const QStringList understood{QStringLiteral("$schema"),
                             QStringLiteral("$id"),
                             QStringLiteral("$defs"),
                             QStringLiteral("$ref"),
                             QStringLiteral("title"),
                             QStringLiteral("description"),
                             QStringLiteral("anyOf"),
                             QStringLiteral("type"),
                             QStringLiteral("const"),
                             QStringLiteral("enum"),
                             QStringLiteral("required"),
                             QStringLiteral("properties"),
                             QStringLiteral("additionalProperties"),
                             QStringLiteral("items"),
                             QStringLiteral("minimum")};

bool hasType(const QJsonValue &value, const QString &type)
{
    // Whole doubles count as integers, so 3.0 passes. For 3.5 toInteger() falls back to 0, and 3.5
    // differs from 0.
    if (type == u"integer")
        return value.isDouble() && value.toDouble() == double(value.toInteger());
    if (type == u"number")
        return value.isDouble();
    if (type == u"string")
        return value.isString();
    if (type == u"boolean")
        return value.isBool();
    if (type == u"null")
        return value.isNull();
    if (type == u"array")
        return value.isArray();
    return type == u"object" && value.isObject();
}

QString shown(const QJsonValue &value)
{
    // A QJsonDocument holds only an array or an object, so the value is wrapped in an array and
    // the brackets are cut off again: 5 becomes [5], then 5.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

} // namespace

JsonSchema::JsonSchema(QJsonObject root)
    : m_root(std::move(root))
{}

JsonSchema JsonSchema::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return JsonSchema({});
    // Invalid JSON, or a top level that is not an object, gives an empty schema too.
    return JsonSchema(QJsonDocument::fromJson(file.readAll()).object());
}

QStringList JsonSchema::violations(const QJsonValue &value) const
{
    // An empty schema would match every value, so a schema file that failed to load would let a
    // test pass.
    if (m_root.isEmpty())
        return {QStringLiteral("no schema")};
    return check(value, m_root, QStringLiteral("$"));
}

QStringList JsonSchema::check(const QJsonValue &value, const QJsonObject &schema, const QString &where) const
{
    // Only schemas the walk reaches are looked at: an unknown keyword under a property that the
    // value lacks is not reported.
    for (const QString &key : schema.keys()) {
        if (!understood.contains(key))
            return {QStringLiteral("%1: the schema uses %2, which this check does not know").arg(where, key)};
    }
    if (schema.contains(QStringLiteral("$ref"))) {
        const QString reference = schema.value(QStringLiteral("$ref")).toString();
        const QString prefix = QStringLiteral("#/$defs/");
        const QJsonObject target =
            m_root.value(QStringLiteral("$defs")).toObject().value(reference.mid(prefix.size())).toObject();
        // A definition that is an empty object counts as missing too.
        if (!reference.startsWith(prefix) || target.isEmpty())
            return {QStringLiteral("%1: no definition %2").arg(where, reference)};
        QStringList found = check(value, target, where);
        // Keywords beside $ref apply as well. $ref must leave the copy first, or the second call
        // would follow it again without end.
        QJsonObject rest = schema;
        rest.remove(QStringLiteral("$ref"));
        return found + check(value, rest, where);
    }
    if (schema.contains(QStringLiteral("anyOf"))) {
        // One option without violations settles the matter and drops the texts of those tried
        // before it.
        QStringList all;
        for (const QJsonValue &option : schema.value(QStringLiteral("anyOf")).toArray()) {
            const QStringList found = check(value, option.toObject(), where);
            if (found.isEmpty())
                return {};
            all += found;
        }
        return {QStringLiteral("%1 matches none of anyOf: %2").arg(where, all.join(QStringLiteral("; ")))};
    }
    const QJsonValue type = schema.value(QStringLiteral("type"));
    if (!type.isUndefined()) {
        // A single type name is put in an array, so that "string" and ["string", "null"] take the
        // same path. A mismatch returns at once, which spares the reader follow-on messages from
        // the checks below.
        const QJsonArray types = type.isArray() ? type.toArray() : QJsonArray{type};
        if (std::none_of(types.begin(), types.end(),
                         [&](const QJsonValue &t) { return hasType(value, t.toString()); }))
            return {QStringLiteral("%1 is %2, not of type %3").arg(where, shown(value), shown(type))};
    }
    if (schema.contains(QStringLiteral("const")) && schema.value(QStringLiteral("const")) != value)
        return {QStringLiteral("%1 is %2, not %3")
                    .arg(where, shown(value), shown(schema.value(QStringLiteral("const"))))};
    if (schema.contains(QStringLiteral("enum")) &&
        !schema.value(QStringLiteral("enum")).toArray().contains(value))
        return {QStringLiteral("%1 is %2, none of %3")
                    .arg(where, shown(value), shown(schema.value(QStringLiteral("enum"))))};
    if (schema.contains(QStringLiteral("minimum")) &&
        value.toDouble() < schema.value(QStringLiteral("minimum")).toDouble())
        return {QStringLiteral("%1 is %2, below the minimum").arg(where, shown(value))};
    // From here on violations add up, so several bad elements or members show in one result.
    QStringList found;
    if (value.isArray() && schema.contains(QStringLiteral("items"))) {
        const QJsonArray items = value.toArray();
        for (qsizetype i = 0; i < items.size(); ++i)
            found += check(items[i], schema.value(QStringLiteral("items")).toObject(),
                           QStringLiteral("%1[%2]").arg(where).arg(i));
    }
    if (value.isObject())
        found += checkObject(value.toObject(), schema, where);
    return found;
}

QStringList JsonSchema::checkObject(const QJsonObject &value, const QJsonObject &schema,
                                    const QString &where) const
{
    QStringList found;
    for (const QJsonValue &key : schema.value(QStringLiteral("required")).toArray()) {
        if (!value.contains(key.toString()))
            found += QStringLiteral("%1 lacks %2").arg(where, key.toString());
    }
    const QJsonObject properties = schema.value(QStringLiteral("properties")).toObject();
    const QJsonValue additional = schema.value(QStringLiteral("additionalProperties"));
    // Without additionalProperties, members the schema does not name pass; with false, each is
    // reported below. Any other value, true included, returns here, and its text replaces the
    // missing members gathered above.
    if (!additional.isUndefined() && additional != QJsonValue(false))
        return {QStringLiteral("%1: additionalProperties other than false is not known here").arg(where)};
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (properties.contains(it.key()))
            found += check(it.value(), properties.value(it.key()).toObject(), where + u'.' + it.key());
        else if (additional == QJsonValue(false))
            found += QStringLiteral("%1 has %2, which the schema does not name").arg(where, it.key());
    }
    return found;
}
