/*
 * Turns the TOML text of a rule file into a rule set, or into a list of problems sorted by line.
 * One Reader object does a single pass: it parses the text, checks the top-level keys and takes
 * the settings, then builds the categories, then the rules. Categories go first because a rule's
 * category name is looked up in the finished list. The helpers for single values record a problem
 * and return nothing when a value is wrong, so reading goes on and one run reports many mistakes.
 * Any recorded problem means that no rule set is returned.
 */
#include "services/rules/rule_file_reader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <sstream>
#include <string_view>
#include <toml++/toml.h>

namespace {

// Gives the free functions and the local class here a tr() whose translation context is
// RuleFileReader, so translators find all these messages under one name.
struct ReaderTexts
{
    Q_DECLARE_TR_FUNCTIONS(RuleFileReader)
};

// Ages and dates are both stored in nanoseconds; this factor takes an age from seconds to that
// unit.
constexpr qint64 nsPerSecond = 1'000'000'000;

// The parser counts lines from 1, so the number can be shown to the user as it is.
int lineOf(const toml::node &node)
{
    return static_cast<int>(node.source().begin.line);
}

QString fromView(std::string_view text)
{
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The value as the file wrote it, for the explanations.
QString written(const QString &key, const toml::node &node)
{
    // The text is printed from the parsed node, not cut out of the file, so spacing and the style
    // of quotes can differ from what the user typed. The two-argument arg() fills both places in
    // one pass, so a "%1" or "%2" inside the value is left alone.
    std::ostringstream text;
    node.visit([&text](const auto &value) { text << value; });
    return QStringLiteral("%1 = %2").arg(key, QString::fromStdString(text.str()));
}

// A glyph's name as the icon set writes them.
bool isGlyphName(const QString &name)
{
    // Static, so that the pattern is compiled once and not for each icon.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_]+$"));
    return pattern.match(name).hasMatch();
}

// Takes "#RRGGBB" or "#AARRGGBB" and returns the colour with alpha in the top byte; nothing for
// other text.
std::optional<quint32> colorOf(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^#([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    // The pattern has already let through hexadecimal digits alone, at most eight of them, so the
    // conversion fits 32 bits and its success need not be asked.
    const quint32 value = text.mid(1).toUInt(nullptr, 16);
    // Seven characters mean that no alpha was written, so it is set to opaque: "#336699" becomes
    // 0xFF336699, while "#80336699" stays 0x80336699.
    return text.size() == 7 ? 0xFF000000u | value : value;
}

// Ignores case, as readCategory does when it looks for names written twice, so the two agree on
// what counts as the same name. The pointer still belongs to the rule set or to the built-in
// table; nullptr means no such name.
const FileCategoryConfig *categoryNamed(const QList<const FileCategoryConfig *> &categories,
                                        const QString &name)
{
    for (const FileCategoryConfig *category : categories) {
        if (category->displayName.compare(name, Qt::CaseInsensitive) == 0)
            return category;
    }
    return nullptr;
}

// Holds the state of one read. It serves for a single call of read(), which moves the finished set
// out at the end.
class Reader
{
public:
    RuleSet::Loaded read(const QByteArray &text);

private:
    // Only records; nothing is thrown and nothing stops. The caller must itself leave the bad
    // value out and go on.
    void problem(const toml::node &at, QString message)
    {
        m_problems.append({lineOf(at), std::move(message)});
    }
    std::optional<QString> string(const QString &key, const toml::node &node);
    std::optional<QStringList> strings(const QString &key, const toml::node &node);
    std::optional<qint64> size(const QString &key, const toml::node &node);
    std::optional<qint64> age(const QString &key, const toml::node &node);
    std::optional<qint64> date(const QString &key, const toml::node &node);
    std::optional<QStringList> extensions(const QString &key, const toml::node &node);
    void readCategories(const toml::array &categories);
    void readCategory(const toml::table &table);
    void readRule(const toml::table &table, int number);
    void readSettings(const toml::table &table);
    std::optional<bool> boolean(const QString &key, const toml::node &node);
    bool readCondition(Rule &rule, const QString &key, const toml::node &value);
    void readAction(Rule &rule, const toml::table &table);
    void readIdentical(Rule &rule, const toml::node &node);
    void mapExtensions();

    // One entry here is enough for read() to return no rule set, which is why half-filled rules
    // and categories may stay in m_set after a mistake.
    QList<RuleProblem> m_problems;
    // Filled step by step by the methods below. Rules point into its categories, so those must be
    // in place before the first rule is read.
    RuleSet::Contents m_set;
    // The user's extensions of the seven, by their place in the table.
    std::array<std::optional<QStringList>, 7> m_builtInExtensions;
    // Kept apart until the built-in categories stand in m_set, then moved behind them. Each record
    // lives on the heap, so its address stays the same when ownership moves.
    std::vector<std::unique_ptr<FileCategoryConfig>> m_userCategories;
};

RuleSet::Loaded Reader::read(const QByteArray &text)
{
    toml::table document;
    try {
        // A syntax error ends the read at once with that single problem, as there is no document
        // to look at further.
        document = toml::parse(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    } catch (const toml::parse_error &error) {
        return {nullptr, {{static_cast<int>(error.source().begin.line), fromView(error.description())}}};
    }
    // Reads the settings and checks the shape of everything else at the top level. A wrongly
    // shaped "category" or "rule" is reported here, so the code further down can pass over it
    // without a word.
    for (auto &&[key, node] : document) {
        const QString name = fromView(key.str());
        if (name == u"settings" && node.is_table())
            readSettings(*node.as_table());
        else if (name == u"settings")
            problem(node, ReaderTexts::tr("\"settings\" must be written as a [settings] table"));
        else if (name != u"category" && name != u"rule")
            problem(node, ReaderTexts::tr("unknown key \"%1\"; a rule file holds [[category]] and [[rule]] "
                                          "tables and a [settings] table")
                              .arg(name));
        else if (!node.is_array_of_tables())
            problem(node, ReaderTexts::tr("\"%1\" must be written as [[%1]] tables").arg(name));
    }
    // Null when the key is absent or holds something other than an array.
    const toml::array *categories = document["category"].as_array();
    const toml::array none;
    // Called even without any category tables, with an empty array, because this call also puts
    // the built-in categories into the set.
    readCategories(categories && categories->is_array_of_tables() ? *categories : none);
    if (const toml::array *rules = document["rule"].as_array(); rules && rules->is_array_of_tables()) {
        // Counts the rules from 1 in file order, for the names of those that have none.
        int number = 0;
        for (const toml::node &rule : *rules)
            readRule(*rule.as_table(), ++number);
    }
    if (!m_problems.isEmpty()) {
        // Problems turn up in the order of the passes, and a table yields its keys sorted by name,
        // not by place in the file. Sorting by line restores the file's order; stable, so that
        // several problems on one line stay as they were found.
        std::stable_sort(m_problems.begin(), m_problems.end(),
                         [](const RuleProblem &a, const RuleProblem &b) { return a.line < b.line; });
        return {nullptr, m_problems};
    }
    return {std::make_shared<const RuleSet>(std::move(m_set)), {}};
}

std::optional<QString> Reader::string(const QString &key, const toml::node &node)
{
    // Takes a real TOML string and converts nothing: name = 5 is a problem, not "5".
    if (const auto *value = node.as_string())
        return QString::fromStdString(value->get());
    problem(node, ReaderTexts::tr("\"%1\" must be a string").arg(key));
    return std::nullopt;
}

std::optional<QStringList> Reader::strings(const QString &key, const toml::node &node)
{
    // A lone string counts as a list of one, so extensions = "pdf" and extensions = ["pdf"] mean
    // the same.
    if (node.is_string())
        return QStringList{QString::fromStdString(node.as_string()->get())};
    const toml::array *array = node.as_array();
    QStringList values;
    // An empty list and a list of mixed types are both refused, so callers that get a value have
    // at least one string.
    if (array && !array->empty() && array->is_homogeneous(toml::node_type::string)) {
        for (const toml::node &element : *array)
            values.append(QString::fromStdString(element.as_string()->get()));
        return values;
    }
    problem(node, ReaderTexts::tr("\"%1\" must be a string or a list of strings").arg(key));
    return std::nullopt;
}

// Brings extensions to one form, lower case and without the leading dot, since they are later
// compared character by character. The first bad entry rejects the whole list.
std::optional<QStringList> Reader::extensions(const QString &key, const toml::node &node)
{
    std::optional<QStringList> values = strings(key, node);
    if (!values)
        return std::nullopt;
    for (QString &value : *values) {
        // Trimming comes before the test for the dot, so " .JPG " ends as "jpg". One dot is
        // removed; "tar.gz" still holds one afterwards and is refused, as is "." alone, which is
        // left empty.
        value = value.trimmed().toLower();
        if (value.startsWith(u'.'))
            value.remove(0, 1);
        if (value.isEmpty() || value.contains(u'/') || value.contains(u'.')) {
            problem(node, ReaderTexts::tr("\"%1\" holds \"%2\", which is no extension").arg(key, value));
            return std::nullopt;
        }
    }
    return values;
}

std::optional<qint64> Reader::size(const QString &key, const toml::node &node)
{
    // A plain integer is a number of bytes. A negative one falls through to the pattern step,
    // where a node that is no string matches nothing, and so ends as a problem.
    if (const auto *bytes = node.as_integer(); bytes && bytes->get() >= 0)
        return bytes->get();
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*([kmgt]i?b|b|bytes?)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = node.is_string()
                                              ? pattern.match(QString::fromStdString(node.as_string()->get()))
                                              : QRegularExpressionMatch();
    if (!match.hasMatch()) {
        problem(node, ReaderTexts::tr("\"%1\" must be a size such as \"500 MB\" or \"1 GiB\"").arg(key));
        return std::nullopt;
    }
    const QString unit = match.captured(2).toLower();
    // The "i" makes the difference between 1024 and 1000: "kib" is binary, "kb" is decimal.
    const bool binary = unit.contains(u'i');
    // The unit's first letter gives the number of multiplications: none for bytes or no unit, k 1,
    // m 2, g 3, t 4. So "500 MB" is 500 × 1000 × 1000 = 500,000,000 and "1 GiB" is 1024 three
    // times over, 1,073,741,824. The test for an empty unit must stay first, as unit[0] needs a
    // character.
    const int power =
        unit.isEmpty() || unit.startsWith(u'b') ? 0 : int(QStringLiteral("kmgt").indexOf(unit[0])) + 1;
    double value = match.captured(1).toDouble();
    for (int i = 0; i < power; ++i)
        value *= binary ? 1024.0 : 1000.0;
    // The cast drops a fraction of a byte: "0.0015 KB" is 1.5 and becomes 1.
    return static_cast<qint64>(value);
}

// Returns a length of time in nanoseconds, not a moment. A bare number is refused because it has
// no unit; it must be a string such as "30 days".
std::optional<qint64> Reader::age(const QString &key, const toml::node &node)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d+)\\s*(second|minute|hour|day|week|month|year)s?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = node.is_string()
                                              ? pattern.match(QString::fromStdString(node.as_string()->get()))
                                              : QRegularExpressionMatch();
    if (!match.hasMatch()) {
        problem(node, ReaderTexts::tr("\"%1\" must be an age such as \"30 days\" or \"2 weeks\"").arg(key));
        return std::nullopt;
    }
    // Months and years have fixed lengths of 30 and 365 days, whatever the calendar says. "30
    // days" and "1 month" both give 2,592,000 seconds, stored as 2,592,000,000,000,000 ns.
    static const QHash<QString, qint64> seconds{
        {QStringLiteral("second"), 1},        {QStringLiteral("minute"), 60},
        {QStringLiteral("hour"), 3600},       {QStringLiteral("day"), 86400},
        {QStringLiteral("week"), 7 * 86400},  {QStringLiteral("month"), 30 * 86400},
        {QStringLiteral("year"), 365 * 86400}};
    return match.captured(1).toLongLong() * seconds.value(match.captured(2).toLower()) * nsPerSecond;
}

// Returns a moment in nanoseconds since the epoch. A date without a time stands for midnight in
// the local time zone.
std::optional<qint64> Reader::date(const QString &key, const toml::node &node)
{
    QDateTime time;
    if (const auto *day = node.as_date()) {
        time = QDateTime(QDate(day->get().year, day->get().month, day->get().day), QTime(0, 0));
    } else if (const auto *moment = node.as_date_time()) {
        const toml::date_time &value = moment->get();
        // Fractions of a second are left out. Without an offset the clock time is taken as local.
        time = QDateTime(QDate(value.date.year, value.date.month, value.date.day),
                         QTime(value.time.hour, value.time.minute, value.time.second));
        // The offset comes in minutes and Qt wants seconds: +02:00 is 120 minutes, so 7200. The
        // clock time stays as written and only its zone changes.
        if (value.offset)
            time.setOffsetFromUtc(value.offset->minutes * 60);
    } else if (node.is_string()) {
        const QString text = QString::fromStdString(node.as_string()->get()).trimmed();
        time = QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0));
        if (!time.isValid())
            time = QDateTime::fromString(text, Qt::ISODate);
    }
    // Also catches values of other types, such as a number: none of the branches above set the
    // time, and a default QDateTime is invalid.
    if (!time.isValid()) {
        problem(node, ReaderTexts::tr("\"%1\" must be a date such as \"2024-01-01\"").arg(key));
        return std::nullopt;
    }
    // Milliseconds to nanoseconds, the unit the ages use too.
    return time.toMSecsSinceEpoch() * 1'000'000;
}

// Builds the final list of categories: the built-in ones in the order of their table, then the
// user's own in file order. mapExtensions relies on the user's starting at index 7.
void Reader::readCategories(const toml::array &categories)
{
    // All tables are read before the list is built, because any of them may change a built-in
    // category.
    for (const toml::node &category : categories)
        readCategory(*category.as_table());
    const QList<const FileCategoryConfig *> seven = FileCategoryConfig::allCategories();
    for (int i = 0; i < seven.size(); ++i) {
        const FileCategoryConfig *record = seven[i];
        const std::optional<QStringList> &changed = m_builtInExtensions.at(static_cast<std::size_t>(i));
        if (changed) {
            // The built-in record is shared and const, so a changed one is replaced by a copy with
            // the user's extensions, which the rule set owns.
            m_set.owned.push_back(std::make_unique<FileCategoryConfig>(record->category, record->displayName,
                                                                       record->folderName, *changed,
                                                                       record->icon, record->color));
            // From here on the copy stands in for the built-in record, so that both the list and
            // m_set.others point to it.
            record = m_set.owned.back().get();
        }
        m_set.categories.append(record);
        if (record->category == FileCategory::others)
            m_set.others = record;
    }
    for (auto &category : m_userCategories) {
        // The pointer must be taken before the move on the next line, which leaves the unique_ptr
        // empty.
        m_set.categories.append(category.get());
        m_set.owned.push_back(std::move(category));
    }
    m_userCategories.clear();
    // Last, because it needs the complete list in its final order.
    mapExtensions();
}

// A table whose name is that of a built-in category changes that category's extensions; with
// another name it makes a new category. Without a usable name neither can be decided, so the rest
// of the table is not read.
void Reader::readCategory(const toml::table &table)
{
    const toml::node *nameNode = table.get("name");
    if (!nameNode) {
        problem(table, ReaderTexts::tr("a category needs a \"name\""));
        return;
    }
    const std::optional<QString> name = string(QStringLiteral("name"), *nameNode);
    if (!name)
        return;
    const QList<const FileCategoryConfig *> seven = FileCategoryConfig::allCategories();
    const auto builtIn =
        std::find_if(seven.cbegin(), seven.cend(), [&name](const FileCategoryConfig *record) {
            return record->displayName.compare(*name, Qt::CaseInsensitive) == 0;
        });
    const bool taken =
        std::any_of(m_userCategories.cbegin(), m_userCategories.cend(), [&name](const auto &record) {
            return record->displayName.compare(*name, Qt::CaseInsensitive) == 0;
        });
    // A built-in category is known to have been written already by its filled slot, one of the
    // user's by its record. The test for cend() must come first, as the slot's index is only
    // meaningful for a found category.
    if (taken || (builtIn != seven.cend() && m_builtInExtensions.at(std::size_t(builtIn - seven.cbegin())))) {
        problem(*nameNode, ReaderTexts::tr("the category \"%1\" is written twice").arg(*name));
        return;
    }
    // Defaults for the keys a table leaves out; the folder then bears the category's name.
    QString folder = *name;
    QString icon = QStringLiteral("folder");
    quint32 color = 0xFF9E9E9E;
    QStringList extensionList;
    for (auto &&[tomlKey, node] : table) {
        const QString key = fromView(tomlKey.str());
        if (key == u"name")
            continue;
        // Asked before the built-in test below, since this is the one key a built-in category
        // accepts besides its name.
        if (key == u"extensions") {
            if (std::optional<QStringList> values = extensions(key, node))
                extensionList = *values;
        } else if (builtIn != seven.cend()) {
            problem(node,
                    ReaderTexts::tr("of the built-in category \"%1\" only the extensions can be changed")
                        .arg((*builtIn)->displayName));
        } else if (key == u"folder") {
            QString error;
            const std::optional<QString> text = string(key, node);
            // A "{" is refused before the template is parsed, so error is still empty then and the
            // message falls back to the general reason. "." is refused too, as it names no folder
            // of its own.
            if (text && (text->contains(u'{') || !DestinationTemplate::parse(*text, error) || *text == u"."))
                problem(node,
                        ReaderTexts::tr("the folder \"%1\" is refused: %2")
                            .arg(*text, error.isEmpty() ? ReaderTexts::tr("it must name a folder") : error));
            else if (text)
                folder = *text;
        } else if (key == u"icon") {
            const std::optional<QString> text = string(key, node);
            if (text && !isGlyphName(*text))
                problem(node, ReaderTexts::tr("\"%1\" is no glyph name of the icon set").arg(*text));
            else if (text)
                icon = *text;
        } else if (key == u"color") {
            const std::optional<QString> text = string(key, node);
            // When the value is no string, string() has already recorded that; the branches below
            // then do nothing, so one mistake is not reported twice.
            const std::optional<quint32> value = text ? colorOf(*text) : std::nullopt;
            if (text && !value)
                problem(
                    node,
                    ReaderTexts::tr("\"%1\" is no colour; write \"#RRGGBB\" or \"#AARRGGBB\"").arg(*text));
            else if (value)
                color = *value;
        } else {
            problem(node, ReaderTexts::tr("unknown key \"%1\" in a category").arg(key));
        }
    }
    if (builtIn != seven.cend()) {
        // Stored even when the list is empty: the filled slot is what shows a second table of the
        // same name to be a repeat.
        m_builtInExtensions.at(std::size_t(builtIn - seven.cbegin())) = extensionList;
        return;
    }
    // The user's categories all carry FileCategory::others, so that value does not tell them
    // apart; rules refer to them by pointer. Only the built-in records are searched for
    // m_set.others, so none of these can take its place.
    m_userCategories.push_back(std::make_unique<FileCategoryConfig>(FileCategory::others, *name, folder,
                                                                    extensionList, icon, color));
}

// Fills the map from extension to category, but just when the file changed something about
// extensions; otherwise the map stays empty and the flag stays false.
void Reader::mapExtensions()
{
    const bool changed = std::any_of(m_builtInExtensions.cbegin(), m_builtInExtensions.cend(),
                                     [](const auto &extensions) { return extensions.has_value(); });
    // Skips the first seven entries, which readCategories has put there before this call. A user's
    // category without extensions changes nothing here.
    const bool ownExtensions =
        std::any_of(m_set.categories.cbegin() + 7, m_set.categories.cend(),
                    [](const FileCategoryConfig *category) { return !category->extensions.isEmpty(); });
    m_set.extensionsChanged = changed || ownExtensions;
    if (!m_set.extensionsChanged)
        return;
    // The user's own categories come first: their extensions are taken from the table's.
    for (qsizetype i = 7; i < m_set.categories.size(); ++i)
        for (const QString &extension : m_set.categories[i]->extensions)
            m_set.byExtension.insert(extension, m_set.categories[i]);
    // The built-in categories fill what is left. The test keeps the entry already there, so a
    // user's category that lists "jpg" takes it from the built-in one, and of two built-in ones
    // the earlier wins.
    for (qsizetype i = 0; i < 7; ++i)
        for (const QString &extension : m_set.categories[i]->extensions)
            if (!m_set.byExtension.contains(extension))
                m_set.byExtension.insert(extension, m_set.categories[i]);
}

// The result says whether the key is a condition, not whether its value is good. A bad value
// returns true with its problem recorded and no condition added; false makes readRule report an
// unknown key.
bool Reader::readCondition(Rule &rule, const QString &key, const toml::node &value)
{
    using Kind = RuleCondition::Kind;
    RuleCondition condition;
    condition.text = written(key, value);
    static const QHash<QString, Kind> sizes{{QStringLiteral("larger_than"), Kind::largerThan},
                                            {QStringLiteral("smaller_than"), Kind::smallerThan}};
    static const QHash<QString, Kind> ages{{QStringLiteral("older_than"), Kind::olderThan},
                                           {QStringLiteral("newer_than"), Kind::newerThan},
                                           {QStringLiteral("created_older_than"), Kind::createdOlderThan},
                                           {QStringLiteral("created_newer_than"), Kind::createdNewerThan}};
    static const QHash<QString, Kind> dates{{QStringLiteral("modified_after"), Kind::modifiedAfter},
                                            {QStringLiteral("modified_before"), Kind::modifiedBefore},
                                            {QStringLiteral("created_after"), Kind::createdAfter},
                                            {QStringLiteral("created_before"), Kind::createdBefore}};
    if (key == u"extensions") {
        std::optional<QStringList> values = extensions(key, value);
        if (!values)
            return true;
        condition.kind = Kind::extensions;
        condition.words = *values;
    } else if (key == u"names") {
        const std::optional<QStringList> globs = strings(key, value);
        if (!globs)
            return true;
        condition.kind = Kind::names;
        for (const QString &glob : *globs) {
            // Qt's conversion anchors the glob, so it has to cover the whole name. Globs ignore
            // case, while name_regex below gets no options and is used as the user wrote it.
            QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(glob),
                                       QRegularExpression::CaseInsensitiveOption);
            pattern.optimize();
            condition.patterns.append(pattern);
        }
    } else if (key == u"name_regex") {
        const std::optional<QString> text = string(key, value);
        if (!text)
            return true;
        QRegularExpression pattern(*text);
        // Checked while loading, so that the user gets the reason and the offset with the line,
        // not a rule that quietly fails to match.
        if (!pattern.isValid()) {
            problem(value, ReaderTexts::tr("the regular expression \"%1\" is not valid: %2 at offset %3")
                               .arg(*text, pattern.errorString())
                               .arg(pattern.patternErrorOffset()));
            return true;
        }
        // Compiled to machine code where the processor allows it; a pattern that backtracks
        // without end gives up at the engine's match limit and counts as no match.
        pattern.optimize();
        condition.kind = Kind::nameRegex;
        condition.patterns.append(pattern);
    } else if (sizes.contains(key)) {
        const std::optional<qint64> bytes = size(key, value);
        if (!bytes)
            return true;
        condition.kind = sizes.value(key);
        // The unit of number depends on the kind: bytes here, a span in nanoseconds for ages, a
        // moment in nanoseconds since the epoch for dates.
        condition.number = *bytes;
    } else if (ages.contains(key)) {
        const std::optional<qint64> ns = age(key, value);
        if (!ns)
            return true;
        condition.kind = ages.value(key);
        // Kept as a span and not turned into a moment, so the age is not tied to the time at which
        // the file was loaded.
        condition.number = *ns;
    } else if (dates.contains(key)) {
        const std::optional<qint64> ns = date(key, value);
        if (!ns)
            return true;
        condition.kind = dates.value(key);
        condition.number = *ns;
    } else if (key == u"mime") {
        static const QRegularExpression type(
            QStringLiteral("^[a-z0-9][a-z0-9.+_-]*/([a-z0-9][a-z0-9.+_-]*|\\*)$"));
        std::optional<QStringList> types = strings(key, value);
        if (!types)
            return true;
        for (QString &name : *types) {
            name = name.trimmed().toLower();
            if (!type.match(name).hasMatch()) {
                problem(value,
                        ReaderTexts::tr("\"%1\" is no MIME type such as \"image/*\" or \"application/pdf\"")
                            .arg(name));
                return true;
            }
        }
        condition.kind = Kind::mime;
        condition.words = *types;
    } else {
        return false;
    }
    rule.conditions.append(condition);
    return true;
}

// Settles what the rule does with a file: leave it, or move it to a destination, a category or
// both. Needs rule.name set, for the messages, and m_set.categories complete.
void Reader::readAction(Rule &rule, const toml::table &table)
{
    const toml::node *action = table.get("action");
    const toml::node *destination = table.get("destination");
    const toml::node *category = table.get("category");
    if (action) {
        const std::optional<QString> text = string(QStringLiteral("action"), *action);
        // "move" passes both tests and leaves rule.action as it was initialised.
        if (text && *text == u"leave")
            rule.action = Rule::Action::leave;
        else if (text && *text != u"move") {
            problem(*action,
                    ReaderTexts::tr("the action must be \"move\" or \"leave\", not \"%1\"").arg(*text));
            return;
        }
    }
    if (rule.action == Rule::Action::leave) {
        // When both keys are there, the problem is put on the destination's line.
        if (destination || category)
            problem(destination ? *destination : *category,
                    ReaderTexts::tr("a rule that leaves files in place has no destination or category"));
        return;
    }
    if (!destination && !category) {
        problem(table,
                ReaderTexts::tr("the rule \"%1\" needs a destination, a category or action = \"leave\"")
                    .arg(rule.name));
        return;
    }
    if (category) {
        if (const std::optional<QString> name = string(QStringLiteral("category"), *category)) {
            // Looks among the user's categories as well as the built-in ones, wherever in the file
            // they stand, since all have been read by now.
            rule.category = categoryNamed(m_set.categories, *name);
            if (!rule.category)
                problem(*category, ReaderTexts::tr("no category is named \"%1\"").arg(*name));
        }
    }
    if (destination) {
        if (const std::optional<QString> text = string(QStringLiteral("destination"), *destination)) {
            QString error;
            rule.destination = DestinationTemplate::parse(*text, error);
            if (!rule.destination)
                problem(*destination,
                        ReaderTexts::tr("the destination \"%1\" is refused: %2").arg(*text, error));
        }
    }
}

// Runs only for a rule that has the key; other rules keep the initial value of rule.identical.
void Reader::readIdentical(Rule &rule, const toml::node &node)
{
    const std::optional<QString> text = string(QStringLiteral("identical"), node);
    if (!text)
        return;
    rule.identical = IdenticalActions::fromName(*text);
    if (!rule.identical)
        problem(node,
                ReaderTexts::tr("\"identical\" must be \"keep-both\", \"skip\" or \"trash\", not \"%1\"")
                    .arg(*text));
}

void Reader::readRule(const toml::table &table, int number)
{
    Rule rule;
    rule.line = lineOf(table);
    rule.name = ReaderTexts::tr("Rule %1").arg(number);
    if (const toml::node *name = table.get("name"))
        if (const std::optional<QString> text = string(QStringLiteral("name"), *name))
            rule.name = *text;
    readAction(rule, table);
    for (auto &&[tomlKey, node] : table) {
        const QString key = fromView(tomlKey.str());
        // These keys have been dealt with above; without this they would be reported as unknown.
        if (key == u"name" || key == u"action" || key == u"destination" || key == u"category")
            continue;
        if (key == u"identical")
            readIdentical(rule, node);
        else if (!readCondition(rule, key, node))
            problem(node, ReaderTexts::tr("unknown key \"%1\" in a rule").arg(key));
    }
    // The file is read only for a file every other condition let through.
    std::stable_partition(rule.conditions.begin(), rule.conditions.end(),
                          [](const RuleCondition &condition) { return !condition.readsContents(); });
    const bool byExtension = std::any_of(rule.conditions.cbegin(), rule.conditions.cend(), [](const auto &c) {
        return c.kind == RuleCondition::Kind::extensions;
    });
    // A moving rule without an extension condition may also match a name that has no extension,
    // and the set notes that one exists. A rule with no conditions at all counts too, as any_of is
    // false for an empty list.
    if (!byExtension && rule.action == Rule::Action::move)
        m_set.takesNamesWithoutExtension = true;
    // Added even after a problem in it; read() then drops the whole set.
    m_set.rules.append(rule);
}

std::optional<bool> Reader::boolean(const QString &key, const toml::node &node)
{
    // Nothing is converted: 1 and "true" are both refused.
    if (const auto *value = node.as_boolean())
        return value->get();
    problem(node, ReaderTexts::tr("\"%1\" must be true or false").arg(key));
    return std::nullopt;
}

// Writes straight into the set's options, so a key that is not in the table keeps its default.
void Reader::readSettings(const toml::table &table)
{
    SubfolderOptions &subfolders = m_set.subfolders;
    for (auto &&[tomlKey, node] : table) {
        const QString key = fromView(tomlKey.str());
        if (key == u"include_subfolders") {
            // The false for a bad value is a mere filler: the problem recorded by boolean() keeps
            // the set from being returned.
            subfolders.include = boolean(key, node).value_or(false);
        } else if (key == u"keep_folder_structure") {
            subfolders.keepStructure = boolean(key, node).value_or(false);
        } else if (key == u"cross_file_systems") {
            subfolders.crossFileSystems = boolean(key, node).value_or(false);
        } else if (key == u"remove_empty_folders") {
            subfolders.removeEmptied = boolean(key, node).value_or(false);
        } else if (key == u"subfolder_depth") {
            const auto *depth = node.as_integer();
            // The range is checked before the cast, so the 64-bit number is sure to fit an int.
            if (depth && depth->get() >= 0 && depth->get() <= 1000)
                subfolders.depth = static_cast<int>(depth->get());
            else
                problem(node,
                        ReaderTexts::tr("\"%1\" must be a number of levels, 0 (no limit) to 1000").arg(key));
        } else if (key == u"exclude_folders") {
            // A single folder may be written as a plain string, as strings() allows.
            subfolders.exclusions = strings(key, node).value_or(QStringList());
        } else {
            problem(node, ReaderTexts::tr("unknown key \"%1\" in the settings").arg(key));
        }
    }
}

} // namespace

RuleSet::Loaded RuleFileReader::read(const QByteArray &text)
{
    // A fresh Reader for each call, so that no problem or category of an earlier file carries
    // over.
    Reader reader;
    return reader.read(text);
}
