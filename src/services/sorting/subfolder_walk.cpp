/*
 * Walks a folder tree depth first, in the order of each listing, and hands a folder to the caller
 * before going below it. walkInside picks the subfolders out of a listing and drops those refused
 * by name, place or depth; enter opens one of the rest, judges it by what it finds inside, then
 * calls the visitor and walkInside again one level down. Both add to m_counts, which nothing here
 * resets, so a second walk on the same object adds to the first. A false from the visitor travels
 * back up through the levels, and each closes its folder on the way.
 */
#include "services/sorting/subfolder_walk.h"

#include "services/files/file_name_codec.h"
#include "services/files/posix_path.h"

#include <cerrno>
#include <dirent.h>
#include <fnmatch.h>

namespace {

// Folders that belong to a tool rather than to the user: version control, a build's output, a
// package manager's or an interpreter's cache, a file system's or another system's own. Moving a
// file out of one breaks what keeps it.
bool isToolFolder(const QByteArray &name)
{
    // Names are compared whole and byte for byte, so "venv" matches and "Venv" does not.
    static const QSet<QByteArray> names{
        ".git",          ".svn",     ".hg",
        ".bzr",          "CVS",      "_darcs",
        ".venv",         "venv",     "node_modules",
        "__pycache__",   ".tox",     ".mypy_cache",
        ".pytest_cache", ".gradle",  "bower_components",
        ".idea",         ".vscode",  "lost+found",
        "$RECYCLE.BIN",  "RECYCLER", "System Volume Information",
        ".Trash",        ".Trashes", ".cache",
    };
    // A trash folder on a mounted volume ends in the user's number, as in .Trash-1000, so only the
    // prefix can be compared.
    return names.contains(name) || name.startsWith(".Trash-");
}

// A listing that shows its folder is a repository's working tree, a virtual environment or a cache
// (marked as such by the cache directory tagging convention): its files are a project's, not loose.
bool marksProject(const std::vector<FileSystem::Entry> &entries)
{
    // Only the name counts, not the entry's type: in a submodule or a linked worktree .git is a
    // file, and it marks the folder just as well.
    static const QSet<QByteArray> markers{".git",   ".hg",          ".svn",      ".bzr",
                                          "_darcs", "CACHEDIR.TAG", "pyvenv.cfg"};
    for (const FileSystem::Entry &entry : entries) {
        if (markers.contains(entry.name))
            return true;
    }
    return false;
}

} // namespace

SubfolderWalk::SubfolderWalk(FileSystem &fileSystem, const SubfolderOptions &options,
                             QSet<QString> destinations)
    : m_fs(fileSystem)
    , m_options(options)
    , m_destinations(std::move(destinations))
{
    // Trailing slashes go before the test for "/" below: "./Trip/" becomes "Trip" and is matched
    // against names at any depth, while "Trip/Day*" keeps its inner slash and is matched against
    // whole paths. With its last slash left on, "Trip/" would land among the path globs and match
    // nothing.
    for (const QString &glob : options.exclusions) {
        QString pattern = glob;
        while (pattern.endsWith(u'/') && pattern.size() > 1)
            pattern.chop(1);
        if (pattern.startsWith(QLatin1String("./")))
            pattern.remove(0, 2);
        (pattern.contains(u'/') ? m_pathGlobs : m_nameGlobs).append(FileNameCodec::encode(pattern));
    }
}

void SubfolderWalk::walk(const OpenFolder &root, const std::vector<FileSystem::Entry> &entries,
                         const Visit &visit)
{
    // The root's direct subfolders are level 1, so a depth of 1 enters those and nothing below.
    // The root itself is neither visited nor counted.
    walkInside(root, QString(), entries, 1, visit);
}

bool SubfolderWalk::walkInside(const OpenFolder &folder, const QString &relative,
                               const std::vector<FileSystem::Entry> &entries, int level, const Visit &visit)
{
    for (const FileSystem::Entry &entry : entries) {
        unsigned char type = entry.type;
        // Most entries are dropped here on the type from the listing, without a further system
        // call. DT_UNKNOWN has to pass, since some file systems report no type.
        if (type != DT_DIR && type != DT_UNKNOWN && type != DT_LNK)
            continue;
        if (type == DT_UNKNOWN) {
            const FileSystem::Status self = m_fs.linkStatus(folder, entry.name);
            if (self.error != 0)
                continue;
            // DT_REG stands here for anything that is neither a folder nor a link; it only makes
            // the test for DT_DIR below drop the entry.
            type = self.kind == FileSystem::Kind::directory ? DT_DIR
                   : self.kind == FileSystem::Kind::link    ? DT_LNK
                                                            : DT_REG;
        }
        // A link is never entered, and it counts as skipped only when it leads to a folder; links
        // to files and broken links pass without a trace.
        if (type == DT_LNK) {
            if (m_fs.status(folder, entry.name).isDirectory())
                ++m_counts[SkipReason::link];
            continue;
        }
        if (type != DT_DIR)
            continue;
        const QString path = PosixPath::join(relative, FileNameCodec::decode(entry.name));
        // Decided before the folder is opened, so that a refused one costs no system call.
        if (const std::optional<SkipReason> reason = refusalByName(entry.name, path, level)) {
            ++m_counts[*reason];
            continue;
        }
        if (!enter(folder, entry.name, path, level, visit))
            return false;
    }
    return true;
}

bool SubfolderWalk::enter(const OpenFolder &parent, const QByteArray &name, const QString &relative,
                          int level, const Visit &visit)
{
    OpenFolder inside;
    bool mountRoot = false;
    // Once this succeeds, the folder has to reach closeFolder below; the failure path returns
    // before that, with nothing to close.
    if (const int error = m_fs.enterSubfolder(parent, name, inside, mountRoot); error != 0) {
        // Replaced by a link or a file since the listing, or gone: nothing of it is planned.
        if (error == ELOOP || error == ENOTDIR)
            ++m_counts[SkipReason::link];
        else if (error != ENOENT)
            ++m_counts[SkipReason::unreadable];
        // True, because a folder that cannot be opened costs only itself: the walk goes on with
        // its siblings.
        return true;
    }
    bool goOn = true;
    std::vector<FileSystem::Entry> entries;
    // The order matters: a mount that may not be crossed is turned away before its listing is
    // read, and the project markers can be sought only once the listing is there.
    if (mountRoot && !m_options.crossFileSystems) {
        ++m_counts[SkipReason::otherFileSystem];
    } else if (m_fs.list(inside, entries) != 0) {
        ++m_counts[SkipReason::unreadable];
    } else if (marksProject(entries)) {
        ++m_counts[SkipReason::project];
    } else {
        // Counted before the visit, so the folder at which the visitor ends the walk is included.
        ++m_counts.entered;
        // The same listing serves the visitor and the descent. When the visitor returns false, the
        // && keeps the walk from going below this folder.
        goOn = visit(inside, relative, entries) && walkInside(inside, relative, entries, level + 1, visit);
    }
    // Closed only after the descent, because the folders below are opened from this one.
    m_fs.closeFolder(inside);
    return goOn;
}

// The first reason that applies is the one counted, so the order of the tests shapes the summary:
// .git is reported as a project although it is hidden too, and an excluded folder beyond the depth
// counts as excluded.
std::optional<SkipReason> SubfolderWalk::refusalByName(const QByteArray &name, const QString &relative,
                                                       int level) const
{
    if (isToolFolder(name))
        return SkipReason::project;
    if (name.startsWith('.'))
        return SkipReason::hidden;
    if (m_destinations.contains(relative))
        return SkipReason::destination;
    if (excluded(name, relative))
        return SkipReason::excluded;
    // With a depth of 1, "Trip" is level 1 and passes, and "Trip/Day 1" is level 2 and is refused.
    if (m_options.depth != SubfolderOptions::unlimited && level > m_options.depth)
        return SkipReason::tooDeep;
    return std::nullopt;
}

bool SubfolderWalk::excluded(const QByteArray &name, const QString &relative) const
{
    for (const QByteArray &glob : m_nameGlobs) {
        // FNM_PERIOD keeps a wildcard from matching a leading dot.
        if (fnmatch(glob.constData(), name.constData(), FNM_PERIOD) == 0)
            return true;
    }
    if (m_pathGlobs.isEmpty())
        return false;
    const QByteArray path = FileNameCodec::encode(relative);
    for (const QByteArray &glob : m_pathGlobs) {
        if (fnmatch(glob.constData(), path.constData(), FNM_PATHNAME | FNM_PERIOD) == 0)
            return true;
    }
    return false;
}

QString SubfolderWalk::describe(const SubfolderCounts &counts)
{
    if (counts.skippedTotal() == 0)
        return tr("Subfolders: %n entered", nullptr, counts.entered);
    QStringList reasons;
    // Relies on the SkipReason values running from 0 without gaps, as they index the array of
    // counts; the reasons are listed in that order.
    for (int reason = 0; reason < skipReasonCount; ++reason) {
        if (const int count = counts.skipped[static_cast<std::size_t>(reason)]; count > 0)
            reasons.append(describe(static_cast<SkipReason>(reason), count));
    }
    return tr("Subfolders: %1 entered, %2 skipped (%3)")
        .arg(counts.entered)
        .arg(counts.skippedTotal())
        .arg(reasons.join(u", "));
}

QString SubfolderWalk::describe(SkipReason reason, int count)
{
    switch (reason) {
    case SkipReason::destination:
        return tr("category or destination: %n", nullptr, count);
    case SkipReason::hidden:
        return tr("hidden: %n", nullptr, count);
    case SkipReason::project:
        return tr("version control, build or system: %n", nullptr, count);
    case SkipReason::otherFileSystem:
        return tr("other file system: %n", nullptr, count);
    case SkipReason::link:
        return tr("link to a folder: %n", nullptr, count);
    case SkipReason::excluded:
        return tr("excluded: %n", nullptr, count);
    case SkipReason::tooDeep:
        return tr("beyond the depth: %n", nullptr, count);
    case SkipReason::unreadable:
        return tr("unreadable: %n", nullptr, count);
    }
    // Reached only for a value outside the enum. With no default label above, a compiler that
    // checks enum switches can point out a reason that has no text.
    return {};
}
