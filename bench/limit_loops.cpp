/*
 * Plain system calls that list a folder, pair its files with category folders and rename them
 * there, as a floor for the time such work takes. The list from scan goes through plan to sort,
 * which looks each file up again because the folder may have changed since. Paths are resolved
 * against an open folder descriptor, so the folder's own path is walked only when it is opened.
 * The rename loop stands apart from sort because the nested sort uses it too.
 */
#include "limit_loops.h"

#include "bench_failure.h"
#include "models/file_category.h"

#include <QElapsedTimer>
#include <QString>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int openFolder(const std::string &folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        BenchFailure::fromErrno("open " + folder);
    return fd;
}

} // namespace

std::vector<LimitLoops::File> LimitLoops::scan(const std::string &folder)
{
    const int fd = openFolder(folder);
    // closedir closes the descriptor that fdopendir took over, so the stream gets a duplicate and
    // `fd` stays open for fstatat.
    DIR *dir = fdopendir(dup(fd));
    if (!dir)
        BenchFailure::fromErrno("list " + folder);
    std::vector<File> files;
    while (const dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        const char *dot = std::strrchr(name, '.');
        // A name whose only dot comes first, such as ".profile", counts as having no extension. An
        // entry of unknown type passes here and is settled by S_ISREG below.
        if (entry->d_type == DT_DIR || !dot || dot == name)
            continue;
        struct stat st;
        // With no flags the call follows symbolic links, so a link to a regular file is listed
        // with its target's size.
        if (fstatat(fd, name, &st, 0) == 0 && S_ISREG(st.st_mode))
            files.push_back({name, st.st_size});
    }
    closedir(dir);
    close(fd);
    return files;
}

std::vector<LimitLoops::Move> LimitLoops::plan(const std::vector<File> &files)
{
    std::vector<Move> moves;
    moves.reserve(files.size());
    for (const File &file : files) {
        // Needs a dot in the name, which scan guarantees; without one substr would throw. The
        // extension keeps its dot: "a.tar.gz" gives ".gz".
        const QString extension = QString::fromStdString(file.name.substr(file.name.rfind('.')));
        moves.push_back(
            {file.name, FileCategoryConfig::getCategoryForExtension(extension).folderName.toStdString()});
    }
    return moves;
}

int LimitLoops::sort(const std::string &folder, const std::vector<Move> &moves)
{
    const int fd = openFolder(folder);
    int moved = 0;
    std::string candidate;
    for (const Move &move : moves) {
        struct stat st;
        if (fstatat(fd, move.name.c_str(), &st, 0) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (fstatat(fd, move.folder.c_str(), &st, 0) != 0 || !S_ISDIR(st.st_mode)) {
            if (mkdirat(fd, move.folder.c_str(), 0777) != 0 && errno != EEXIST)
                BenchFailure::fromErrno("create " + move.folder);
        }
        renameWithoutReplacing(fd, move.name, move.folder, candidate);
        ++moved;
    }
    close(fd);
    return moved;
}

void LimitLoops::renameWithoutReplacing(int fd, const std::string &name, const std::string &into,
                                        std::string &candidate)
{
    candidate.assign(into).append(1, '/').append(name);
    // The kernel refuses a taken name with EEXIST in the same step as the rename, so no separate
    // check can go stale. The number goes before the last dot: "a.txt" is tried as "a.txt", then
    // "a_1.txt", then "a_2.txt".
    for (int n = 1;; ++n) {
        if (syscall(SYS_renameat2, fd, name.c_str(), fd, candidate.c_str(), RENAME_NOREPLACE) == 0)
            return;
        if (errno != EEXIST)
            BenchFailure::fromErrno("rename " + name);
        const std::size_t dot = name.rfind('.');
        candidate.assign(into)
            .append(1, '/')
            .append(name, 0, dot)
            .append(1, '_')
            .append(std::to_string(n))
            .append(name, dot);
    }
}

double LimitLoops::readEach(const std::string &folder, int bytes, int &read)
{
    QElapsedTimer clock;
    clock.start();
    const std::vector<File> files = scan(folder);
    const int dir = openFolder(folder);
    std::vector<char> buffer(static_cast<std::size_t>(bytes));
    read = 0;
    for (const File &file : files) {
        const int fd = openat(dir, file.name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // An empty file counts as read, since read returns 0 for it and -1 only on failure.
        if (::read(fd, buffer.data(), buffer.size()) >= 0)
            ++read;
        close(fd);
    }
    close(dir);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}
