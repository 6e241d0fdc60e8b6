// Sorts the folder named on its command line for real, as the window would, and says when its
// sort run starts, so that the crash test can kill it at a moment of its choosing. With --undo
// first, takes back the newest run of the folder that is not undone yet instead. With
// --die-over-placeholder N, moves as on a file system without an exclusive rename or hard links
// (FAT), and kills itself just before its Nth rename over the empty file that holds a name. With
// --die-at-move N, kills itself just before its Nth exclusive rename instead. With --rules FILE,
// sorts by the rules in FILE. With --recursive, goes into the subfolders, and with --keep-structure
// keeps their paths under the category folders. With --identical ACTION, does that with identical
// files; with --die-trashing N or --die-trashed N, kills itself just before or just after its Nth
// rename into the Trash.
#include "providers/sorting_provider.h"
#include "services/files/freedesktop_trash.h"
#include "services/files/posix_file_system.h"
#include "services/files/rename_calls.h"

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <qcoro/qcorotask.h>
#include <unistd.h>

namespace {

class DyingCalls : public RenameCalls
{
public:
    explicit DyingCalls(int renames)
        : m_left(renames)
    {}

    int renameNoReplace(int, const char *, int, const char *) override
    {
        errno = EINVAL;
        return -1;
    }

    int link(int, const char *, int, const char *) override
    {
        errno = EPERM;
        return -1;
    }

    int rename(int fromFd, const char *from, int toFd, const char *to) override
    {
        // A name taken aside to be removed starts so; every other rename goes over a placeholder.
        if (std::strncmp(to, ".tidora-", 8) != 0 && --m_left == 0)
            std::raise(SIGKILL);
        return RenameCalls::rename(fromFd, from, toFd, to);
    }

private:
    int m_left;
};

class DyingMoves : public RenameCalls
{
public:
    explicit DyingMoves(int moves, bool after = false)
        : m_left(moves)
        , m_after(after)
    {}

    int renameNoReplace(int fromFd, const char *from, int toFd, const char *to) override
    {
        const bool dies = --m_left == 0;
        if (dies && !m_after)
            std::raise(SIGKILL);
        const int result = RenameCalls::renameNoReplace(fromFd, from, toFd, to);
        if (dies)
            std::raise(SIGKILL);
        return result;
    }

private:
    int m_left;
    bool m_after;
};

// Takes `option` and its value out of the arguments; an empty string when it is not there.
QString takeOption(QStringList &arguments, const QString &option)
{
    const qsizetype at = arguments.indexOf(option);
    if (at < 0 || at + 1 >= arguments.size())
        return QString();
    const QString value = arguments[at + 1];
    arguments.remove(at, 2);
    return value;
}

int undoNewest(SortingProvider &provider, const QString &folder)
{
    std::puts("undoing");
    std::fflush(stdout);
    // The recovery at start comes first on the worker, then the undo it finishes, if any.
    const std::optional<QList<JournalRun>> runs = QCoro::waitFor(provider.journalRuns(1000));
    if (!runs)
        return 1;
    const bool resumed = provider.isUndoing();
    while (provider.isUndoing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!resumed) {
        const auto newest = std::find_if(runs->begin(), runs->end(),
                                         [&](const JournalRun &run) { return run.folder == folder; });
        if (newest == runs->end() || newest->isUndone()) {
            std::puts("nothing to undo");
            return 0;
        }
        QCoro::waitFor(provider.undoRun(newest->id));
    }
    std::puts(qPrintable(provider.statusMessage()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool undo = arguments.removeOne(QStringLiteral("--undo"));
    SortingProviderServices services;
    if (const QString renames = takeOption(arguments, QStringLiteral("--die-over-placeholder"));
        !renames.isEmpty())
        services.fileSystem =
            std::make_shared<PosixFileSystem>(std::make_shared<DyingCalls>(renames.toInt()));
    if (const QString moves = takeOption(arguments, QStringLiteral("--die-at-move")); !moves.isEmpty())
        services.fileSystem = std::make_shared<PosixFileSystem>(std::make_shared<DyingMoves>(moves.toInt()));
    services.rulesFile = takeOption(arguments, QStringLiteral("--rules"));
    SubfolderOptions subfolders;
    subfolders.include = arguments.removeOne(QStringLiteral("--recursive"));
    subfolders.keepStructure = arguments.removeOne(QStringLiteral("--keep-structure"));
    const QString trashing = takeOption(arguments, QStringLiteral("--die-trashing"));
    const QString trashed = takeOption(arguments, QStringLiteral("--die-trashed"));
    if (!trashing.isEmpty() || !trashed.isEmpty())
        services.trash = std::make_shared<FreedesktopTrash>(
            FreedesktopTrash::defaultHomeTrash(), geteuid(),
            std::make_shared<DyingMoves>(trashing.isEmpty() ? trashed.toInt() : trashing.toInt(),
                                         trashing.isEmpty()));
    const std::optional<IdenticalAction> identical =
        IdenticalActions::fromName(takeOption(arguments, QStringLiteral("--identical")));
    if (arguments.size() != 1) {
        std::fprintf(stderr,
                     "usage: %s [--undo] [--die-over-placeholder N] [--die-at-move N] [--rules FILE] "
                     "[--recursive] [--keep-structure] [--identical ACTION] [--die-trashing N] "
                     "[--die-trashed N] FOLDER\n",
                     argv[0]);
        return 2;
    }
    SortingProvider provider(services);
    provider.setSubfolderOptions(subfolders);
    const QString folder = arguments.front();
    if (undo)
        return undoNewest(provider, folder);
    if (identical)
        provider.setIdenticalAction(*identical);
    provider.setSelectedFolder(folder);
    // An undo an earlier kill cut short is finished first, at start, and its files are planned anew.
    while (provider.isScanning() || provider.isUndoing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    provider.toggleDryRun(false);
    std::puts("sorting");
    std::fflush(stdout);
    QCoro::waitFor(provider.sortFiles());
    std::puts(qPrintable(provider.statusMessage()));
    return 0;
}
