/*
 * Builds a tree of 1,000 folders and times four passes over it: Tidora's scan and sort, and a bare
 * loop of system calls to set against each. The list that walk() fills is the input of sortLoop(),
 * so the walk comes first and the tree must not change in between. Both sorts move the files for
 * real and leave a changed tree behind. Planning, and working out names and categories, is kept
 * outside the clock of either sort.
 */
#include "subfolder_runs.h"

#include "bench_failure.h"
#include "models/file_category.h"
#include "providers/sorting_provider.h"
#include "services/files/posix_file_system.h"
#include "services/sorting/folder_scan_job.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

double millisecondsSince(const QElapsedTimer &clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

constexpr std::array<const char *, 10> extensions{"jpg", "pdf", "mp4", "zip",  "mp3",
                                                  "py",  "txt", "png", "docx", "csv"};

void makeFolder(const std::string &path)
{
    if (mkdir(path.c_str(), 0755) != 0)
        BenchFailure::fromErrno("create " + path);
}

void fill(const std::string &folder, int index)
{
    // Held open so that each file is created relative to it, without resolving the whole path a
    // hundred times.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        BenchFailure::fromErrno("open " + folder);
    // Folders 0 and 1 both get shared-0.jpg, folders 10 and 11 both shared-1.jpg. The other names
    // carry the folder's index and cannot clash: the fourth file of folder 12 is f12-3.zip.
    for (int i = 0; i < SubfolderRuns::filesPerFolder; ++i) {
        // Every tenth folder has a file whose name its neighbour has too: a flattened sort numbers one.
        const std::string name = i == 0 && index % 10 < 2
                                     ? "shared-" + std::to_string(index / 10) + ".jpg"
                                     : "f" + std::to_string(index) + "-" + std::to_string(i) + "." +
                                           extensions[static_cast<std::size_t>(i % 10)];
        // O_EXCL makes a file left from before an error instead of reusing it.
        const int file = openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const std::string content(static_cast<std::size_t>(i % 7), 'x');
        if (file < 0 || ::write(file, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
            BenchFailure::fromErrno("write " + name);
        close(file);
    }
    close(fd);
}

// The layout in which getdents64 fills the buffer. Entries vary in length and the name runs on
// past its one declared character to a NUL, so the step to the next entry is `length`, never
// sizeof.
struct Dirent64
{
    ino64_t inode;
    off64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

void walkFolder(int parent, const char *name, const std::string &relative,
                std::vector<SubfolderRuns::File> &files)
{
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        BenchFailure::fromErrno("open " + relative);
    std::array<char, 32768> buffer;
    // Subfolders wait here until the listing is finished, so the files of one folder stand
    // together in the result.
    std::vector<std::string> folders;
    for (;;) {
        const long got = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (got < 0)
            BenchFailure::fromErrno("list " + relative);
        // Zero is the end of the folder; a call before that returns just as many entries as fit in
        // the buffer.
        if (got == 0)
            break;
        for (long at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const Dirent64 *>(buffer.data() + at);
            at += entry->length;
            const char *entryName = entry->name;
            // Leaves out "." and "..", without which the recursion would not end, and hidden
            // entries with them.
            if (entryName[0] == '.')
                continue;
            // The type in the entry spares folders a stat; whatever else is not a regular file,
            // links included, is dropped below.
            if (entry->type == DT_DIR) {
                folders.emplace_back(entryName);
                continue;
            }
            struct stat st;
            if (fstatat(fd, entryName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                files.push_back({relative.empty() ? entryName : relative + '/' + entryName, st.st_size});
        }
    }
    // Subfolders are opened relative to fd, so it closes after them: one descriptor and one buffer
    // stay in use per level of depth.
    for (const std::string &folder : folders)
        walkFolder(fd, folder.c_str(), relative.empty() ? folder : relative + '/' + folder, files);
    close(fd);
}

void waitUntilScanned(SortingProvider &provider)
{
    // Asked before the loop starts: with the scan already over, there might be no further signal
    // to quit it.
    if (!provider.isScanning())
        return;
    QEventLoop loop;
    QObject::connect(&provider, &SortingProvider::changed, &loop, [&] {
        if (!provider.isScanning())
            loop.quit();
    });
    loop.exec();
}

SubfolderOptions everyLevel()
{
    SubfolderOptions options;
    options.include = true;
    return options;
}

} // namespace

void SubfolderRuns::writeTree(const std::string &path)
{
    makeFolder(path);
    // 8, 32, 160 and 800 folders on the four levels: 1,000 in all.
    constexpr std::array<int, 4> fanOut{8, 4, 5, 5};
    std::vector<std::string> level{path};
    // Runs on across the levels: 0 to 7 on the first, 8 to 39 on the second, 40 to 199 on the
    // third and 200 to 999 on the last.
    int index = 0;
    for (const int children : fanOut) {
        std::vector<std::string> next;
        for (const std::string &parent : level) {
            for (int c = 0; c < children; ++c) {
                next.push_back(parent + "/folder " + std::to_string(c));
                makeFolder(next.back());
                fill(next.back(), index++);
            }
        }
        level = std::move(next);
    }
    // Keeps the fan-out and folderCount in step when either is changed.
    if (index != folderCount)
        BenchFailure::fail("the tree has " + std::to_string(index) + " folders");
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Writes the new tree out now, so that the kernel does not do it during a timed pass.
    syncfs(fd);
    close(fd);
}

double SubfolderRuns::scan(const QString &folder, int &planned)
{
    PosixFileSystem fileSystem;
    // Stays false: the job asks for a flag, and this run is not cancelled.
    const std::atomic<bool> cancelled{false};
    FolderScanRules rules;
    rules.subfolders = everyLevel();
    QElapsedTimer clock;
    clock.start();
    const FolderScanJob::Result result = FolderScanJob::run(fileSystem, folder, cancelled, rules);
    const double milliseconds = millisecondsSince(clock);
    planned = static_cast<int>(result.plan.size());
    return milliseconds;
}

double SubfolderRuns::walk(const std::string &folder, std::vector<File> &files)
{
    files.clear();
    QElapsedTimer clock;
    clock.start();
    // The empty relative path makes names at the top stand alone, and deeper ones read "folder
    // 0/f0-1.pdf".
    walkFolder(AT_FDCWD, folder.c_str(), std::string(), files);
    return millisecondsSince(clock);
}

double SubfolderRuns::sort(const QString &folder, int &moved)
{
    SortingProvider provider;
    // Set before the folder is chosen, so that the scan this starts already goes into subfolders.
    provider.setSubfolderOptions(everyLevel());
    provider.setSelectedFolder(folder);
    waitUntilScanned(provider);
    provider.toggleDryRun(false);
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(provider.sortFiles());
    const double milliseconds = millisecondsSince(clock);
    moved = provider.runSummary().moved;
    if (provider.runSummary().stopError)
        BenchFailure::fail("Tidora's sort stopped: " + provider.runSummary().stopError->toStdString());
    return milliseconds;
}

double SubfolderRuns::sortLoop(const std::string &folder, const std::vector<File> &files, int &moved)
{
    // `source` points into the caller's list, which must stay unchanged while the moves are
    // carried out.
    struct Move
    {
        const std::string *source;
        std::string name;
        std::string into;
    };
    std::vector<Move> moves;
    moves.reserve(files.size());
    // For "folder 0/f0-1.pdf" the name is f0-1.pdf and the extension .pdf, dot included. Every
    // name must have a dot, since substr throws without one.
    for (const File &file : files) {
        const std::string name = file.path.substr(file.path.rfind('/') + 1);
        const QString extension = QString::fromStdString(name.substr(name.rfind('.')));
        moves.push_back({&file.path, name,
                         FileCategoryConfig::getCategoryForExtension(extension).folderName.toStdString()});
    }
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        BenchFailure::fromErrno("open " + folder);
    QElapsedTimer clock;
    clock.start();
    moved = 0;
    std::string candidate;
    for (const Move &move : moves) {
        struct stat st;
        // A source that is gone or no longer a regular file is passed over and not counted.
        if (fstatat(fd, move.source->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Links are followed here, so a link to a folder serves as the category folder. EEXIST
        // means that the name appeared after the check.
        if ((fstatat(fd, move.into.c_str(), &st, 0) != 0 || !S_ISDIR(st.st_mode)) &&
            mkdirat(fd, move.into.c_str(), 0777) != 0 && errno != EEXIST)
            BenchFailure::fromErrno("create " + move.into);
        candidate.assign(move.into).append(1, '/').append(move.name);
        // RENAME_NOREPLACE makes the check and the move one step, so a free name costs a single
        // call. When shared-0.jpg is taken, shared-0_1.jpg is tried next, then shared-0_2.jpg;
        // errors other than EEXIST end the loop.
        for (int n = 1;; ++n) {
            if (syscall(SYS_renameat2, fd, move.source->c_str(), fd, candidate.c_str(), RENAME_NOREPLACE) ==
                0)
                break;
            if (errno != EEXIST)
                BenchFailure::fromErrno("rename " + *move.source);
            const std::size_t dot = move.name.rfind('.');
            candidate.assign(move.into)
                .append(1, '/')
                .append(move.name, 0, dot)
                .append(1, '_')
                .append(std::to_string(n))
                .append(move.name, dot);
        }
        ++moved;
    }
    const double milliseconds = millisecondsSince(clock);
    close(fd);
    return milliseconds;
}
