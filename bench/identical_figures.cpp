/*
 * Measures how the handling of identical files compares with a yardstick: the same sort keeping
 * both files, cmp, or a bare system call loop. Each figure builds its files under the work folder,
 * hands a callback to a shared pairing routine that runs both sides in every round, and removes
 * the files again. The callback gets true for Tidora's side, or for the sort leaving files in
 * place, and returns milliseconds. Both sides must show the expected count or result before their
 * time is used. The median of the per-round ratios then goes to the figure table, which holds it
 * against a target.
 */
#include "identical_figures.h"

#include "bench_failure.h"
#include "child_process.h"
#include "figure_table.h"
#include "folder_generator.h"
#include "services/files/identical_files.h"
#include "services/files/posix_file_system.h"
#include "tidora_runs.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Sorting the generated folder, whose clashes all differ, with identical files left in place
// against keeping both; the check of clashes and of one large pair against cmp; putting copies in
// the Trash against the loop that does only that.
constexpr double leaveInPlaceTarget = 1.02;
// Serves both the many clashes and the single large pair: the check may take up to a tenth longer
// than cmp.
constexpr double compareTarget = 1.1;
constexpr double trashTarget = 1.3;
constexpr int generatedSize = 100000;
// Has to stay even, since the pairs with an even index are the identical ones and both sides are
// required to find exactly clashCount / 2 of them.
constexpr int clashCount = 1000;
constexpr long long largeSize = 1LL << 30;
constexpr int trashCount = 10000;

double millisecondsSince(const QElapsedTimer &clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void removeFolder(const std::string &path)
{
    // rm -f also succeeds when the path does not exist, so a non-zero exit means that something
    // could not be removed.
    if (ChildProcess::run({"rm", "-rf", path}).exitCode != 0)
        BenchFailure::fail("cannot remove " + path);
}

void makeFolder(const std::string &path)
{
    // With -p the missing parents are made too, so asking for "/a" or "/Documents" creates the
    // copy's own folder along with it, and a folder that already exists is no error.
    if (ChildProcess::run({"mkdir", "-p", path}).exitCode != 0)
        BenchFailure::fail("cannot create " + path);
}

// Guards the timings against work left undone: a side that skipped files would look fast, so its
// count is compared with the expected one before its time is returned.
void require(const std::string &who, long long found, long long expected)
{
    if (found != expected)
        BenchFailure::fail(who + " found " + std::to_string(found) + ", not " + std::to_string(expected));
}

// Bytes that no two files share by chance, the same for the same seed.
void writeFile(const std::string &path, long long size, unsigned long long seed, long long flipAt = -1)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        BenchFailure::fromErrno("create " + path);
    // 131,072 words of 8 bytes make a block of 1 MiB, the unit in which a file is generated and
    // written.
    std::vector<unsigned long long> block(1 << 17);
    const long long blockBytes = static_cast<long long>(block.size() * sizeof(block[0]));
    // The + 1 gives seed 0 a state of 1. A state of 0 would stay 0 through every shift and xor
    // below, and the file would be all zeros.
    unsigned long long state = seed * 0x9E3779B97F4A7C15ULL + 1;
    // The state runs on from block to block, so the content does not repeat each MiB. Size 0 skips
    // the loop and leaves an empty file.
    for (long long done = 0; done < size; done += blockBytes) {
        for (unsigned long long &word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        auto *bytes = reinterpret_cast<unsigned char *>(block.data());
        // The default of -1 lies before every block and flips nothing. Otherwise one bit changes
        // in the block holding that offset: the middle of a 64 MiB file, offset 32 MiB, is byte 0
        // of the block starting there. The offset must be below the size, or the flipped byte is
        // not written.
        if (flipAt >= done && flipAt < done + blockBytes)
            bytes[flipAt - done] ^= 1;
        // The last block is cut to what remains: a 4 KiB file takes one pass and writes the first
        // 4,096 bytes of the generated MiB.
        const long long length = std::min(blockBytes, size - done);
        if (write(fd, bytes, static_cast<std::size_t>(length)) != length)
            BenchFailure::fromErrno("write " + path);
    }
    close(fd);
}

// The caller has to give the folder back with closeFolder() on the same file system object.
OpenFolder openFolder(PosixFileSystem &fileSystem, const std::string &path)
{
    OpenFolder folder;
    if (fileSystem.openFolder(QFile::decodeName(path.c_str()), folder) != 0)
        BenchFailure::fromErrno("open " + path);
    return folder;
}

// The sizes of the clashes: from 4 KiB to 64 MiB, each size doubling as its count falls, as the
// files of a downloads folder go.
std::vector<long long> clashSizes()
{
    std::vector<long long> sizes;
    // Each count is three fifths of the one before, rounded down: 400, 240, 144, 86 and so on to
    // 1, then 0, which max() lifts to 1 so that the largest sizes still occur. The fifteen sizes
    // give 993 entries.
    int count = 400;
    for (long long size = 4096; size <= (64LL << 20); size *= 2, count = count * 3 / 5)
        sizes.insert(sizes.end(), static_cast<std::size_t>(std::max(count, 1)), size);
    // Tops the list up with the smallest size, here by 7 entries, and the resize would cut the
    // largest ones if the counts above ever added up to more than clashCount.
    while (sizes.size() < clashCount)
        sizes.push_back(4096);
    sizes.resize(clashCount);
    return sizes;
}

} // namespace

IdenticalFigures::IdenticalFigures(FigureTable &table, std::string root, int runs)
    : m_table(table)
    , m_root(std::move(root))
    , m_runs(runs)
{}

void IdenticalFigures::run()
{
    leaveInPlace();
    clashes();
    largePair();
    trash();
}

// Runs both sides in each round and keeps the ratio first / second of that round, so below 1 means
// the first side was quicker.
IdenticalFigures::Paired IdenticalFigures::paired(int rounds, const std::function<double(bool first)> &run)
{
    Paired times;
    // One round more than asked for: round 0 only warms up and is dropped below.
    for (int r = 0; r < rounds + 1; ++r) {
        double round[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            // Turns the order from round to round: round 1 starts with the second side, round 2
            // with the first. The result is stored by side, not by order.
            const int which = (r + k) % 2;
            round[which] = run(which == 0);
        }
        if (r == 0)
            continue;
        times.first.push_back(round[0]);
        times.second.push_back(round[1]);
        times.ratios.push_back(round[0] / round[1]);
    }
    return times;
}

void IdenticalFigures::report(const std::string &what, const Paired &times, double target,
                              const std::string &firstName, const std::string &secondName)
{
    // The figure judged is the median of the ratios, not the ratio of the two medians beside it,
    // so dividing the printed times may give a slightly different number.
    m_table.report(what, FigureTable::median(times.ratios), target, 3, "",
                   firstName + " " + fixed(FigureTable::median(times.first), 1) + " ms, " + secondName + " " +
                       fixed(FigureTable::median(times.second), 1) + " ms");
}

void IdenticalFigures::leaveInPlace()
{
    const FolderGenerator generator(generatedSize);
    const Paired times = paired(m_runs, [&](bool leave) {
        // The running number gives every run a fresh path, which FolderGenerator::write() needs.
        // Writing and removing the folder stay outside the time, which is the one the sort
        // reports.
        const std::string folder = m_root + "/identical-" + std::to_string(++m_copies);
        generator.write(folder);
        const TidoraRuns::Timing timing = TidoraRuns::sortIdentical(
            QFile::decodeName(folder.c_str()), leave ? IdenticalAction::skip : IdenticalAction::keepBoth);
        require(leave ? "The sort leaving identical files" : "The sort keeping both", timing.files,
                generator.plannedCount());
        removeFolder(folder);
        return timing.milliseconds;
    });
    report("N=" + std::to_string(generatedSize) + "  sort, identical left in place / keeping both", times,
           leaveInPlaceTarget, "leave", "keep both");
}

void IdenticalFigures::clashes()
{
    const std::string folder = m_root + "/clashes";
    makeFolder(folder + "/a");
    makeFolder(folder + "/b");
    const std::vector<long long> sizes = clashSizes();
    std::vector<std::string> names;
    long long bytes = 0;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        names.push_back("clash " + std::to_string(k) + ".bin");
        // Every other pair differs: in its first byte, its last, or its middle.
        const long long size = sizes[k];
        // Even pairs stay identical. Of the odd ones, k = 3 differs in its first byte, k = 7 in
        // its last and k = 5 in its middle, so a comparison that stops early or skips a part would
        // miscount.
        const long long flip = k % 2 == 0 ? -1 : k % 3 == 0 ? 0 : k % 3 == 1 ? size - 1 : size / 2;
        // Both files take the seed k, so they are equal but for the flipped bit.
        writeFile(folder + "/a/" + names.back(), size, k);
        writeFile(folder + "/b/" + names.back(), size, k, flip);
        bytes += 2 * size;
    }
    // cmp's own start, as an empty pair shows it, is not the comparison's.
    writeFile(folder + "/empty", 0, 0);
    PosixFileSystem fileSystem;
    OpenFolder a = openFolder(fileSystem, folder + "/a");
    OpenFolder b = openFolder(fileSystem, folder + "/b");
    const Paired times = paired(m_runs, [&](bool tidora) {
        int same = 0;
        QElapsedTimer clock;
        clock.start();
        if (tidora) {
            for (const std::string &name : names) {
                const QByteArray encoded(name.c_str());
                same += IdenticalFiles::compare(a, encoded, b, encoded).identical() ? 1 : 0;
            }
            require("Tidora's check", same, clashCount / 2);
            return millisecondsSince(clock);
        }
        // Each pair's cmp beside a cmp of the empty pair, so that the machine's drift falls on both.
        double milliseconds = 0;
        for (const std::string &name : names) {
            const ChildProcess::Result pair =
                ChildProcess::run({"cmp", "-s", folder + "/a/" + name, folder + "/b/" + name});
            same += pair.exitCode == 0 ? 1 : 0;
            // Subtracts the start-up pair by pair; a single difference may come out negative for a
            // tiny file, and only the sum is used.
            milliseconds +=
                pair.milliseconds -
                ChildProcess::run({"cmp", "-s", folder + "/empty", folder + "/empty"}).milliseconds;
        }
        require("cmp", same, clashCount / 2);
        return milliseconds;
    });
    fileSystem.closeFolder(a);
    fileSystem.closeFolder(b);
    removeFolder(folder);
    m_table.note(std::to_string(clashCount) + " clashes of 4 KiB to 64 MiB, " + std::to_string(bytes >> 20) +
                 " MiB in all, half of them identical, the others differing in "
                 "their first, last or middle byte; cmp is timed less its start-up");
    report("1,000 clashes  check / cmp", times, compareTarget, "check", "cmp");
}

void IdenticalFigures::largePair()
{
    const std::string folder = m_root + "/large";
    makeFolder(folder);
    writeFile(folder + "/a.bin", largeSize, 7);
    writeFile(folder + "/b.bin", largeSize, 7);
    PosixFileSystem fileSystem;
    OpenFolder open = openFolder(fileSystem, folder);
    const Paired times = paired(m_runs, [&](bool tidora) {
        QElapsedTimer clock;
        clock.start();
        if (tidora) {
            require("Tidora's check of the 1 GiB pair",
                    IdenticalFiles::compare(open, "a.bin", open, "b.bin").identical(), 1);
            return millisecondsSince(clock);
        }
        // Here cmp's start-up stays in the time, unlike in the clashes, as one start weighs little
        // against reading 2 GiB.
        require("cmp of the 1 GiB pair",
                ChildProcess::run({"cmp", "-s", folder + "/a.bin", folder + "/b.bin"}).exitCode, 0);
        return millisecondsSince(clock);
    });
    fileSystem.closeFolder(open);
    removeFolder(folder);
    report("1 GiB identical pair  check / cmp", times, compareTarget, "check", "cmp");
}

void IdenticalFigures::trash()
{
    // The home trash of the bench's own data folder, on the disk of the work folder.
    const std::string trashFolder = std::string(getenv("XDG_DATA_HOME")) + "/Trash";
    // Taken once before any timing, so the loop does not pay for formatting a date per file.
    const QByteArray date =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1();
    const Paired times = paired(m_runs, [&](bool tidora) {
        const std::string folder = m_root + "/copies-" + std::to_string(++m_copies);
        makeFolder(folder + "/Documents");
        for (int i = 0; i < trashCount; ++i) {
            const std::string name = "/copy " + std::to_string(i) + ".pdf";
            // The same seed and size in the folder and in its "Documents" make every file an
            // identical copy of one already there. Sizes run from 512 to 1,535 bytes.
            writeFile(folder + name, 512 + i % 1024, static_cast<unsigned long long>(i));
            writeFile(folder + "/Documents" + name, 512 + i % 1024, static_cast<unsigned long long>(i));
        }
        double milliseconds = 0;
        if (tidora) {
            const TidoraRuns::Timing timing =
                TidoraRuns::sortIdentical(QFile::decodeName(folder.c_str()), IdenticalAction::trash);
            require("Tidora's sort into the Trash", timing.files, trashCount);
            milliseconds = timing.milliseconds;
        } else {
            // The loop needs both folders in place; they are made before its clock starts, while
            // opening them counts.
            makeFolder(trashFolder + "/files");
            makeFolder(trashFolder + "/info");
            QElapsedTimer clock;
            clock.start();
            const int from = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const int info = open((trashFolder + "/info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const int files = open((trashFolder + "/files").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            for (int i = 0; i < trashCount; ++i) {
                const std::string name = "copy " + std::to_string(i) + ".pdf";
                struct stat st;
                // The result is not read; the loop pays for one look at each file and stops if it
                // is gone.
                if (fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                    BenchFailure::fromErrno("look at " + name);
                // Slashes stay as they are while other special characters are encoded, so "copy
                // 3.pdf" is written as "copy%203.pdf".
                const QByteArray content =
                    "[Trash Info]\nPath=" + QByteArray((folder + '/' + name).c_str()).toPercentEncoding("/") +
                    "\nDeletionDate=" + date + '\n';
                // O_EXCL claims the name in the Trash before the file itself is moved, and fails
                // if an entry of that name is still there.
                const int fd = openat(info, (name + ".trashinfo").c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0 || write(fd, content.constData(), static_cast<std::size_t>(content.size())) !=
                                  content.size())
                    BenchFailure::fromErrno("write the .trashinfo of " + name);
                close(fd);
                // Needs the Trash on the same file system as the copies, since a rename cannot
                // cross from one to another.
                if (syscall(SYS_renameat2, from, name.c_str(), files, name.c_str(), RENAME_NOREPLACE) != 0)
                    BenchFailure::fromErrno("rename " + name);
            }
            close(from);
            close(info);
            close(files);
            milliseconds = millisecondsSince(clock);
        }
        // The names are the same in every run, so entries left in the Trash would make the loop's
        // O_EXCL and RENAME_NOREPLACE fail in a later one.
        removeFolder(trashFolder);
        removeFolder(folder);
        return milliseconds;
    });
    report("N=" + std::to_string(trashCount) + "  copies into the Trash / .trashinfo-and-rename loop", times,
           trashTarget, "Tidora", "loop");
}
