/*
 * Carries the subfolder options from a command line into a SubfolderOptions and back into words.
 * Before parsing, prepare() cuts the depth off the arguments and keeps it in m_depth, and addTo()
 * registers the options. After parsing, read() and words() join the parser's answers with that
 * kept depth, so one object has to serve from start to end. merged() uses none of this state and
 * lays one set of options over another.
 */
#include "cli/subfolder_arguments.h"

namespace {

const QString recursiveFlag = QStringLiteral("--recursive");

} // namespace

SubfolderArguments::SubfolderArguments()
    : m_recursive(QStringLiteral("recursive"),
                  tr("Sorts the files of the subfolders too, to a depth of DEPTH levels when given as "
                     "--recursive=DEPTH (no limit otherwise). Never entered: the category and destination "
                     "folders, hidden folders, version control and build folders (.git, node_modules, ...), "
                     "links to folders, other file systems, and the excluded folders.\n"
                     "Files go into their category folder side by side, with numbered names where two are "
                     "alike, unless --keep-structure is given."))
    , m_keepStructure(QStringLiteral("keep-structure"),
                      tr("With --recursive, keeps each file's subfolders under its category folder: "
                         "Trip/img.jpg goes to Pictures/Trip/img.jpg rather than Pictures/img.jpg."))
    , m_exclude(QStringLiteral("exclude"),
                tr("With --recursive, never enters a subfolder whose name matches <glob> (or whose path "
                   "from the folder does, when <glob> has a \"/\"); may be given more than once."),
                QStringLiteral("glob"))
    , m_crossFileSystems(QStringLiteral("cross-file-systems"),
                         tr("With --recursive, enters subfolders where another file system is mounted too."))
    , m_removeEmpty(QStringLiteral("remove-empty-folders"),
                    tr("Removes the subfolders the run emptied, once nothing at all is left in them; the "
                       "undo of the run makes them again with their mode and times."))
{}

// Each "--recursive=DEPTH" becomes a plain "--recursive", and the text after the "=" is kept
// unchecked: "--recursive=3" leaves "3", and "--recursive=" an empty text that read() refuses. Of
// several depths the last one stands.
QStringList SubfolderArguments::prepare(const QStringList &arguments)
{
    QStringList prepared;
    prepared.reserve(arguments.size());
    for (const QString &argument : arguments) {
        // What follows "--" is positional, so a folder really named "--recursive=2" must keep its
        // name.
        if (argument == QLatin1String("--"))
            break;
        if (argument.startsWith(recursiveFlag + u'=')) {
            m_depth = argument.mid(recursiveFlag.size() + 1);
            prepared.append(recursiveFlag);
        } else {
            prepared.append(argument);
        }
    }
    // The loop above appends one word per argument, so the size of prepared is the index where it
    // stopped: the "--" and what follows are copied unchanged.
    for (qsizetype i = prepared.size(); i < arguments.size(); ++i)
        prepared.append(arguments.at(i));
    return prepared;
}

void SubfolderArguments::addTo(QCommandLineParser &parser) const
{
    parser.addOptions({m_recursive, m_keepStructure, m_exclude, m_crossFileSystems, m_removeEmpty});
}

// Changes only what the command line names, so the caller's other values in options stay. When the
// depth is refused, include may already be set.
std::optional<QString> SubfolderArguments::read(const QCommandLineParser &parser,
                                                SubfolderOptions &options) const
{
    if (parser.isSet(m_recursive))
        options.include = true;
    if (m_depth) {
        bool number = false;
        const int depth = m_depth->toInt(&number);
        // toInt() takes the whole text or fails, so "3x" and an empty text are refused just like 0
        // and 1001.
        if (!number || depth < 1 || depth > 1000)
            return tr("--recursive=DEPTH needs a number of levels, 1 to 1000, not %1").arg(*m_depth);
        options.depth = depth;
    }
    if (parser.isSet(m_keepStructure))
        options.keepStructure = true;
    if (parser.isSet(m_crossFileSystems))
        options.crossFileSystems = true;
    if (parser.isSet(m_removeEmpty))
        options.removeEmptied = true;
    options.exclusions += parser.values(m_exclude);
    return std::nullopt;
}

// A flag set on either side is on, so the command line cannot switch off what the settings turn
// on.
SubfolderOptions SubfolderArguments::merged(const SubfolderOptions &commandLine,
                                            const SubfolderOptions &settings)
{
    SubfolderOptions options = settings;
    options.include = commandLine.include || settings.include;
    // An unlimited depth on the command line counts as none given: over a settings depth of 2, a
    // depth of 5 gives 5, but unlimited leaves 2.
    if (commandLine.depth != SubfolderOptions::unlimited)
        options.depth = commandLine.depth;
    options.keepStructure = commandLine.keepStructure || settings.keepStructure;
    options.crossFileSystems = commandLine.crossFileSystems || settings.crossFileSystems;
    options.removeEmptied = commandLine.removeEmptied || settings.removeEmptied;
    options.exclusions += commandLine.exclusions;
    return options;
}

// Each value is joined to its option by "=", and the depth is written as it was typed, so the list
// can go through prepare() and the parser again. Nothing is quoted here.
QStringList SubfolderArguments::words(const QCommandLineParser &parser) const
{
    QStringList words;
    if (parser.isSet(m_recursive))
        words.append(m_depth ? recursiveFlag + u'=' + *m_depth : recursiveFlag);
    if (parser.isSet(m_keepStructure))
        words.append(QStringLiteral("--keep-structure"));
    for (const QString &glob : parser.values(m_exclude))
        words.append(QStringLiteral("--exclude=") + glob);
    if (parser.isSet(m_crossFileSystems))
        words.append(QStringLiteral("--cross-file-systems"));
    if (parser.isSet(m_removeEmpty))
        words.append(QStringLiteral("--remove-empty-folders"));
    return words;
}
