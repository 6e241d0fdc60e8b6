#pragma once

#include <QList>
#include <QString>
#include <optional>

class RuleSubject;

// A destination folder inside the chosen folder, written with fields that each file fills in:
// {modified:yyyy}, {created:MM}, {taken:yyyy-MM-dd} (Qt's date formats), {path} (the file's
// subfolder, empty for the chosen folder's own files) and {name} (the file's name without its
// extension).
class DestinationTemplate
{
public:
    // Refuses what could lead outside the chosen folder or that no file system can hold; `error`
    // says why.
    static std::optional<DestinationTemplate> parse(const QString &text, QString &error);

    const QString &text() const { return m_text; }
    bool usesTaken() const;
    bool usesPath() const;
    // The levels every file it expands for shares, before the first field: "Photos" of
    // "Photos/{taken:yyyy}"; empty when the first level holds a field.
    QString fixedFolder() const;
    // The folder relative to the chosen folder, "/" between its levels; empty for the chosen folder
    // itself. `dateSource` tells where a {taken} date came from, when one was used.
    QString expand(RuleSubject &subject, QString *dateSource = nullptr) const;

private:
    struct Part
    {
        enum class Kind
        {
            text,
            modified,
            created,
            taken,
            path,
            name,
        };
        Kind kind = Kind::text;
        QString text; // the literal text, or the date's format
    };

    QString m_text;
    QList<Part> m_parts;
};
