#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

// Checks a JSON value against a JSON Schema, in the part of the standard that the program's own
// output schema uses: $ref within the file, anyOf, type, const, enum, required, properties,
// additionalProperties set to false, items and minimum. Anything else in the schema is a fault of
// the schema's, reported as such, so that it cannot be silently passed.
class JsonSchema
{
public:
    explicit JsonSchema(QJsonObject root);
    // The schema of a file; an empty one when it cannot be read.
    static JsonSchema fromFile(const QString &path);

    // Each way the value breaks the schema, with where in the value; empty when it matches.
    QStringList violations(const QJsonValue &value) const;

private:
    QStringList check(const QJsonValue &value, const QJsonObject &schema, const QString &where) const;
    QStringList checkObject(const QJsonObject &value, const QJsonObject &schema, const QString &where) const;

    QJsonObject m_root;
};
