/*
 * Writes a set of files with known sizes, mode, modification time and extended attribute, and
 * later compares the moved files with the same values. Nothing is remembered between the two
 * steps: names and sizes are derived from the kind and the file's index, and the metadata comes
 * from the constants below. A changed constant or name therefore applies to both write() and
 * check(), but files written before the change no longer pass.
 */
#include "cross_disk_folder.h"

#include "bench_failure.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int largeFiles = 8;
constexpr std::int64_t largeSize = std::int64_t(128) << 20; // 8 of them: 1 GiB
constexpr int smallFiles = 10000;
constexpr std::int64_t smallSize = 4096;
constexpr std::int64_t sparseSize = std::int64_t(1) << 30;
constexpr std::int64_t sparseData = std::int64_t(1) << 20; // three pieces of it
constexpr mode_t mode = 0640;
// The nanoseconds use all nine digits, so a move that keeps only microseconds would give 123456000
// and be noticed.
constexpr timespec modified{1500000000, 123456789};
constexpr char attribute[] = "user.xdg.origin.url";
constexpr char origin[] = "https://example.org/downloads/";

// One MiB of pseudo-random bytes, made at the first call and shared by all files, so that
// generating data costs next to nothing per file.
const std::vector<char> &pattern()
{
    static const std::vector<char> bytes = [] {
        std::vector<char> made(std::size_t(1) << 20);
        // The seed must not be 0: the shifts and xors below would then yield only zeros.
        std::uint32_t x = 2463534242u;
        for (char &b : made) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<char>(x);
        }
        return made;
    }();
    return bytes;
}

void writeAll(int fd, std::int64_t offset, std::int64_t length, const std::string &path)
{
    const std::vector<char> &bytes = pattern();
    while (length > 0) {
        // At most the pattern's length goes out at once, so 128 MiB takes at least 128 writes; a
        // short write just leaves more for the next round.
        const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(length, bytes.size()));
        const ssize_t written = pwrite(fd, bytes.data(), piece, offset);
        if (written <= 0)
            BenchFailure::fromErrno("cannot write " + path);
        offset += written;
        length -= written;
    }
}

} // namespace

CrossDiskFolder::CrossDiskFolder(Kind kind)
    : m_kind(kind)
{}

int CrossDiskFolder::fileCount() const
{
    return m_kind == Kind::large ? largeFiles + 1 : smallFiles;
}

std::string CrossDiskFolder::describe() const
{
    return m_kind == Kind::large ? "1 GiB in 8 files and a 1 GiB sparse file with 3 MiB of data"
                                 : "10,000 files of 4 KiB";
}

std::string CrossDiskFolder::fileName(int i) const
{
    return "file-" + std::to_string(i) + extension();
}

std::int64_t CrossDiskFolder::fileSize(int i) const
{
    if (isSparse(i))
        return sparseSize;
    return m_kind == Kind::large ? largeSize : smallSize;
}

void CrossDiskFolder::write(const std::string &folder) const
{
    if (mkdir(folder.c_str(), 0755) != 0)
        BenchFailure::fromErrno("cannot create " + folder);
    for (int i = 0; i < fileCount(); ++i) {
        const std::string path = folder + '/' + fileName(i);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0)
            BenchFailure::fromErrno("cannot create " + path);
        // Writing at an offset beyond the end leaves a hole. The last piece ends exactly at 1 GiB,
        // which gives the file its full size without a truncate.
        if (isSparse(i)) {
            // Data at the start, in the middle and at the end, holes between.
            for (const std::int64_t at : {std::int64_t(0), sparseSize / 2, sparseSize - sparseData})
                writeAll(fd, at, sparseData, path);
        } else {
            writeAll(fd, 0, fileSize(i), path);
        }
        const std::string url = origin + fileName(i);
        const std::array<timespec, 2> times{modified, modified};
        // The mode is set again because the umask may have cut the one given to open(). The times
        // come after the data, since a write would renew them.
        if (fsetxattr(fd, attribute, url.data(), url.size(), 0) != 0 || fchmod(fd, mode) != 0 ||
            futimens(fd, times.data()) != 0 || close(fd) != 0)
            BenchFailure::fromErrno("cannot give " + path + " its metadata");
    }
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || syncfs(fd) != 0)
        BenchFailure::fromErrno("cannot flush " + folder);
    close(fd);
}

std::int64_t CrossDiskFolder::check(const std::string &folder) const
{
    std::int64_t sparseBytes = 0;
    for (int i = 0; i < fileCount(); ++i) {
        const std::string path = folder + '/' + fileName(i);
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            BenchFailure::fromErrno("the moved file " + path + " is missing");
        std::array<char, 256> value{};
        const ssize_t length = getxattr(path.c_str(), attribute, value.data(), value.size());
        const std::string url = origin + fileName(i);
        // The mask strips the file type from the mode. A negative length has to be ruled out
        // before it is cast to a size for the string.
        if (st.st_size != fileSize(i) || (st.st_mode & 07777) != mode ||
            st.st_mtim.tv_sec != modified.tv_sec || st.st_mtim.tv_nsec != modified.tv_nsec || length < 0 ||
            std::string(value.data(), static_cast<std::size_t>(length)) != url)
            BenchFailure::fail("the moved file " + path + " lost some of its metadata");
        // st_blocks counts units of 512 bytes: 3 MiB of data is 6144 blocks, while a copy that
        // filled the holes would show about 1 GiB.
        if (isSparse(i))
            sparseBytes = static_cast<std::int64_t>(st.st_blocks) * 512;
    }
    return sparseBytes;
}
