#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// One key of a [[rule]] or [[category]] table as the rules window edits it: lists as "a, b".
struct DraftEntry
{
    enum class Form
    {
        text, // a TOML string
        list, // a TOML array of strings, edited as its items joined by ", "
        raw,  // any other TOML value (a number, a boolean), kept as the file wrote it
    };

    QString key;
    QString value;
    Form form = Form::text;

    bool operator==(const DraftEntry &) const = default;
};

struct RuleDraft
{
    QString name;
    bool leave = false;
    QString destination;
    QString category;
    QString identical;            // "keep-both", "skip", "trash", or empty for the run's own choice
    QList<DraftEntry> conditions; // every other key, in the file's order

    bool operator==(const RuleDraft &) const = default;
};

struct CategoryDraft
{
    QList<DraftEntry> entries; // name, folder, icon, color, extensions, ...

    QString value(const QString &key) const;
    void setValue(const QString &key, const QString &value);
    bool operator==(const CategoryDraft &) const = default;
};

// A rule file in the form the rules window edits, written back as TOML. Whatever the window has no
// field for (settings, other tables) is kept as the file wrote it, ahead of the categories.
class RuleFileDraft
{
public:
    // Where each table begins and ends in the text toToml() writes, for telling a problem's line
    // back to the rule or category it belongs to.
    struct Lines
    {
        QList<QPair<int, int>> categories; // first and last line, 1 for the first line
        QList<QPair<int, int>> rules;
    };

    // Nothing when the text is no TOML; `error` then says why, with its line.
    static std::optional<RuleFileDraft> fromToml(const QByteArray &text, QString *error);
    QByteArray toToml(Lines *lines = nullptr) const;

    // Whether a key holds a list of strings in the rule file.
    static bool isListKey(const QString &key);
    // The keys a rule's conditions are written with.
    static QStringList conditionKeys();

    QList<CategoryDraft> categories;
    QList<RuleDraft> rules;
    QString preserved; // TOML text of everything else

    bool operator==(const RuleFileDraft &) const = default;
};
