/*
 * Turns the text of a rule file into lists of categories and rules that can be edited, and turns
 * them back into TOML. Reading parses the text with toml++, walks each table in the order of its
 * source positions and sorts its values into three forms; writing uses an entry's form to decide
 * how its value is quoted. Top-level content that is no array of category or rule tables travels
 * as one block of text. The writer builds a list of lines, and its length gives the line spans
 * reported to the caller.
 */
#include "services/rules/rule_file_draft.h"

#include <QStringList>
#include <sstream>
#include <string_view>
#include <toml++/toml.h>

namespace {

// The size is passed along because a string_view need not end in a null character.
QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Writes a TOML basic string. Quotes, backslashes and control characters must be escaped or the
// result would not parse; escaping line breaks also keeps the value on a single line.
QString quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

QString tomlValue(const DraftEntry &entry)
{
    if (entry.form == DraftEntry::Form::raw)
        return entry.value;
    if (entry.form == DraftEntry::Form::text)
        return quoted(entry.value);
    QStringList items;
    // Blank items are dropped, so "dmg, , iso" gives ["dmg", "iso"] and an empty value gives [].
    for (const QString &item : entry.value.split(u',', Qt::SkipEmptyParts)) {
        if (const QString trimmed = item.trimmed(); !trimmed.isEmpty())
            items.append(quoted(trimmed));
    }
    return u'[' + items.join(QStringLiteral(", ")) + u']';
}

QString written(const toml::node &node)
{
    std::ostringstream text;
    // The visitor receives the node as its concrete type, so toml++'s own stream operator prints
    // each kind of value.
    node.visit([&text](const auto &value) { text << value; });
    return QString::fromStdString(text.str());
}

DraftEntry entryOf(const QString &key, const toml::node &node)
{
    if (const auto *text = node.as_string())
        return {key, QString::fromStdString(text->get()), DraftEntry::Form::text};
    // A mixed array falls through to the raw form, and so does an empty one, since
    // is_homogeneous() is false for it.
    if (const auto *array = node.as_array(); array && array->is_homogeneous(toml::node_type::string)) {
        QStringList items;
        for (const toml::node &item : *array)
            items.append(QString::fromStdString(item.as_string()->get()));
        return {key, items.join(QStringLiteral(", ")), DraftEntry::Form::list};
    }
    return {key, written(node), DraftEntry::Form::raw};
}

// toml++ keeps a table's keys sorted; the order the file wrote them in is the order of their lines.
template <typename Table>
std::vector<std::pair<std::string, const toml::node *>> inFileOrder(const Table &table)
{
    // The keys are copied but the nodes are only pointed to, so the table must outlive the result.
    std::vector<std::pair<std::string, const toml::node *>> keys;
    for (auto &&[key, node] : table)
        keys.emplace_back(std::string(key.str()), &node);
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) {
        return a.second->source().begin < b.second->source().begin;
    });
    return keys;
}

// Keys with a field of their own are taken out and the rest become conditions in file order. An
// action other than "leave" sets nothing and is dropped, as leave = false already stands for it;
// an "identical" that is no string stays among the conditions and is written back from there.
RuleDraft ruleOf(const toml::table &table)
{
    RuleDraft rule;
    for (const auto &[tomlKey, node] : inFileOrder(table)) {
        const QString key = fromView(tomlKey);
        const DraftEntry entry = entryOf(key, *node);
        if (key == u"name")
            rule.name = entry.value;
        else if (key == u"action" && entry.value == u"leave")
            rule.leave = true;
        else if (key == u"destination")
            rule.destination = entry.value;
        else if (key == u"category")
            rule.category = entry.value;
        else if (key == u"identical" && entry.form == DraftEntry::Form::text)
            rule.identical = entry.value;
        else if (key != u"action")
            rule.conditions.append(entry);
    }
    return rule;
}

} // namespace

// A missing key reads the same as one with an empty value.
QString CategoryDraft::value(const QString &key) const
{
    for (const DraftEntry &entry : entries) {
        if (entry.key == key)
            return entry.value;
    }
    return {};
}

// Changes the first entry with the key in place, which keeps the order of the others; only a new
// key is appended, with its form chosen by isListKey().
void CategoryDraft::setValue(const QString &key, const QString &value)
{
    for (DraftEntry &entry : entries) {
        if (entry.key == key) {
            entry.value = value;
            return;
        }
    }
    entries.append(
        {key, value, RuleFileDraft::isListKey(key) ? DraftEntry::Form::list : DraftEntry::Form::text});
}

bool RuleFileDraft::isListKey(const QString &key)
{
    return key == u"extensions" || key == u"names" || key == u"mime";
}

QStringList RuleFileDraft::conditionKeys()
{
    return {QStringLiteral("extensions"),         QStringLiteral("names"),
            QStringLiteral("name_regex"),         QStringLiteral("mime"),
            QStringLiteral("larger_than"),        QStringLiteral("smaller_than"),
            QStringLiteral("older_than"),         QStringLiteral("newer_than"),
            QStringLiteral("modified_after"),     QStringLiteral("modified_before"),
            QStringLiteral("created_after"),      QStringLiteral("created_before"),
            QStringLiteral("created_older_than"), QStringLiteral("created_newer_than")};
}

std::optional<RuleFileDraft> RuleFileDraft::fromToml(const QByteArray &text, QString *error)
{
    toml::table document;
    try {
        document = toml::parse(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    } catch (const toml::parse_error &failure) {
        // The message starts with the line number, as in "3: ...". A null `error` just leaves the
        // reason untold.
        if (error)
            *error = QStringLiteral("%1: %2")
                         .arg(failure.source().begin.line)
                         .arg(fromView(failure.description()));
        return std::nullopt;
    }
    RuleFileDraft draft;
    toml::table rest;
    for (const auto &[key, node] : inFileOrder(document)) {
        const toml::array *tables = node->as_array();
        // Both tests matter: a "rule" key holding a plain value or an ordinary table goes to the
        // remaining content instead of being read as rules.
        if ((key == "category" || key == "rule") && tables && tables->is_array_of_tables()) {
            for (const toml::node &table : *tables) {
                if (key == "rule") {
                    draft.rules.append(ruleOf(*table.as_table()));
                } else {
                    CategoryDraft category;
                    for (const auto &[entryKey, value] : inFileOrder(*table.as_table()))
                        category.entries.append(entryOf(fromView(entryKey), *value));
                    draft.categories.append(category);
                }
            }
        } else {
            rest.insert(key, *node);
        }
    }
    // With nothing left over, the text stays empty and toToml() starts directly with the first
    // table.
    if (!rest.empty()) {
        std::ostringstream other;
        other << rest;
        draft.preserved = QString::fromStdString(other.str()).trimmed();
    }
    return draft;
}

QByteArray RuleFileDraft::toToml(Lines *lines) const
{
    // One element for each line of preserved text, so that the size of the list counts the lines
    // written. This text has to come first: a top-level key placed after a [[category]] header
    // would belong to that category.
    QStringList out;
    if (!preserved.isEmpty())
        out += preserved.split(u'\n');
    const auto table = [&out](const QString &header, const QList<DraftEntry> &entries) {
        if (!out.isEmpty())
            out.append(QString());
        const int first = int(out.size()) + 1;
        out.append(header);
        for (const DraftEntry &entry : entries)
            out.append(QStringLiteral("%1 = %2").arg(entry.key, tomlValue(entry)));
        return QPair<int, int>(first, int(out.size()));
    };
    for (const CategoryDraft &category : categories) {
        const QPair<int, int> span = table(QStringLiteral("[[category]]"), category.entries);
        // Spans are appended in the order of the categories, and likewise for the rules below;
        // they share indexes with the draft only if `lines` comes in empty.
        if (lines)
            lines->categories.append(span);
    }
    for (const RuleDraft &rule : rules) {
        // The name is written even when empty, then the conditions, then the remaining keys in a
        // fixed order, whatever order the file had.
        QList<DraftEntry> entries{{QStringLiteral("name"), rule.name, DraftEntry::Form::text}};
        entries += rule.conditions;
        // A rule that leaves its files is written without category, destination and identical,
        // even where the draft still holds them. For other rules no action is written, which
        // ruleOf() reads back as leave = false.
        if (rule.leave)
            entries.append({QStringLiteral("action"), QStringLiteral("leave"), DraftEntry::Form::text});
        if (!rule.leave && !rule.category.isEmpty())
            entries.append({QStringLiteral("category"), rule.category, DraftEntry::Form::text});
        if (!rule.leave && !rule.destination.isEmpty())
            entries.append({QStringLiteral("destination"), rule.destination, DraftEntry::Form::text});
        if (!rule.leave && !rule.identical.isEmpty())
            entries.append({QStringLiteral("identical"), rule.identical, DraftEntry::Form::text});
        const QPair<int, int> span = table(QStringLiteral("[[rule]]"), entries);
        if (lines)
            lines->rules.append(span);
    }
    // An empty draft gives no bytes at all rather than a lone line break.
    return out.isEmpty() ? QByteArray() : (out.join(u'\n') + u'\n').toUtf8();
}
