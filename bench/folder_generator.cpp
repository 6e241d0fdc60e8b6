/*
 * Plans a folder completely in memory, then writes the plan to disk as often as asked. The
 * constructor adds fixed entries first, fills up with random names until the wanted number is
 * reached, counts what a scan should plan, and last adds files that occupy names in the category
 * folders. The random sequence is seeded from the entry count, so adding, removing or reordering a
 * draw changes the names that follow. The list's order matters too: write() creates entries one
 * after another, and a folder has to come before what lies in it.
 */
#include "folder_generator.h"

#include "bench_failure.h"
#include "models/file_category.h"

#include <QString>
#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// splitmix64: small, fast and the same on every platform, unlike the standard distributions.
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    {}

    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // Gives 0 to n - 1; n must be above 0. The bias of the modulo is negligible for ranges this
    // small against 64 bits.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

    template <typename T, std::size_t N> const T &pick(const std::array<T, N> &items)
    {
        return items[static_cast<std::size_t>(below(static_cast<int>(N)))];
    }

private:
    std::uint64_t m_state;
};

constexpr std::array<const char *, 10> plainStems = {
    "IMG_",  "photo ",  "report_", "Invoice ", "notes-",
    "clip_", "backup-", "track ",  "main_",    "Screenshot 2024-05-"};
constexpr std::array<const char *, 5> foreignStems = {"Ärger über Öl ", "café-menü_", "写真 ", "фото_",
                                                      "résumé "};
constexpr std::array<const char *, 10> unknownExtensions = {"dat",   "bak", "log",  "md",  "tmp",
                                                            "cache", "ics", "epub", "psd", "sqlite"};
constexpr std::array<const char *, 4> bareStems = {"README ", "Makefile_", "LICENSE-", "todo "};
constexpr std::array<const char *, 5> subfolders = {"Projects", "Old stuff", "2023", "Steuer Ünterlagen",
                                                    "tmp"};

// Changes ASCII letters only, independent of the locale; the bytes of a UTF-8 character pass
// through untouched.
std::string upper(std::string text)
{
    for (char &c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// A dot in first place does not count: ".config_7" has no extension, ".env_7.local" has one.
// "notes 7." has one as well, although nothing follows the dot.
bool hasExtension(const std::string &name)
{
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0;
}

std::vector<std::string> knownExtensions()
{
    std::vector<std::string> all;
    for (const FileCategoryConfig *category : FileCategoryConfig::allCategories()) {
        for (const QString &extension : category->extensions)
            all.push_back(extension.toStdString());
    }
    return all;
}

} // namespace

FolderGenerator::FolderGenerator(int entryCount)
{
    // Adding the count to a fixed base gives each size its own sequence.
    Random random(0x7469646F72610000ULL + static_cast<std::uint64_t>(entryCount));
    const std::vector<std::string> known = knownExtensions();
    // Each call uses up one draw. The list must not be empty, or below() would divide by zero.
    const auto knownExtension = [&] {
        return known[static_cast<std::size_t>(random.below(int(known.size())))];
    };

    m_entries.push_back({"Pictures", Kind::folder, 0, {}});
    m_entries.push_back({"Documents", Kind::folder, 0, {}});
    for (const char *folder : subfolders) {
        m_entries.push_back({folder, Kind::folder, 0, {}});
        for (int k = 0; k < 3; ++k)
            m_entries.push_back(
                {std::string(folder) + "/inner_" + std::to_string(k) + ".pdf", Kind::file, 4096, {}});
    }
    // Counts entries directly inside the folder: the two category folders and five subfolders make
    // 7, and the 15 files within the subfolders are left out.
    int loose = 2 + static_cast<int>(subfolders.size());
    const auto addLoose = [&](Entry entry) {
        m_entries.push_back(std::move(entry));
        ++loose;
    };
    // The targets are relative to the folder, so the links work in every copy, wherever it is
    // written. They point at inner files added above.
    for (int k = 0; k < 3; ++k)
        addLoose({"shortcut to inner " + std::to_string(k) + ".pdf", Kind::linkToFile, 0,
                  "Projects/inner_" + std::to_string(k) + ".pdf"});
    // This link and "broken.png" carry extensions on purpose: their kinds keep them out of the
    // planned count, whatever their names look like.
    addLoose({"Old stuff link.zip", Kind::linkToFolder, 0, "Old stuff"});
    addLoose({"projects-link", Kind::linkToFolder, 0, "Projects"});
    addLoose({"broken.png", Kind::danglingLink, 0, "nowhere.png"});
    addLoose({"broken report", Kind::danglingLink, 0, "missing/report.pdf"});
    addLoose({"Holiday 2023 (full).mkv", Kind::file, 3LL << 30, {}});
    addLoose({"disk-image.ISO", Kind::file, 2LL << 30, {}});
    addLoose({"raw-export.tiff", Kind::file, 3LL << 29, {}});
    addLoose({"database dump.tar", Kind::file, 1LL << 30, {}});

    // 18 entries are fixed by now, 7 folders and 11 links and large files, so a smaller request
    // still yields 18. Each name contains `i`, which keeps names distinct; write() fails on a
    // duplicate.
    for (int i = 0; loose < entryCount; ++i) {
        const int roll = random.below(1000);
        const std::string number = std::to_string(i);
        std::string name;
        if (roll < 600) {
            std::string extension = knownExtension();
            if (random.below(8) == 0)
                extension = upper(extension);
            std::string stem = random.pick(plainStems) + number;
            if (random.below(16) == 0)
                stem = upper(stem);
            name = stem + "." + extension;
        } else if (roll < 800) {
            name = random.pick(plainStems) + number + "." + random.pick(unknownExtensions);
            if (random.below(50) == 0)
                name = "notes " + number + ".";
        } else if (roll < 900) {
            name = random.pick(bareStems) + number;
        } else if (roll < 950) {
            name = random.below(4) == 0 ? ".env_" + number + ".local" : ".config_" + number;
        } else {
            switch (random.below(3)) {
            case 0:
                name = "Holiday photo " + number + " (copy).jpg";
                break;
            case 1:
                name = random.pick(foreignStems) + number + "." + knownExtension();
                break;
            default:
                name = "A very long name that goes on and on";
                // Starts at 36 bytes and grows by 7, stopping at exactly 190 after 22 rounds. That
                // leaves room for the number and extension within the usual limit of 255 bytes.
                while (name.size() < 190)
                    name += " and on";
                name += " " + number + "." + knownExtension();
                break;
            }
        }
        addLoose({std::move(name), Kind::file, random.below(65536), {}});
    }

    m_entryCount = loose;
    for (const Entry &entry : m_entries) {
        // Files in subfolders are not planned, nor are folders, links to folders or dangling
        // links.
        const bool inside = entry.name.find('/') != std::string::npos;
        if (!inside && (entry.kind == Kind::file || entry.kind == Kind::linkToFile) &&
            hasExtension(entry.name))
            ++m_plannedCount;
    }
    // Has to come after the loop, since the number of collisions is derived from the planned
    // count.
    addCollisions();
}

// Picks planned files spread over the list and puts a small file of the same name where a sort
// would move them. Only images and documents qualify, because theirs are the only category folders
// that exist beforehand.
void FolderGenerator::addCollisions()
{
    std::vector<std::size_t> eligible;
    for (std::size_t k = 0; k < m_entries.size(); ++k) {
        const Entry &entry = m_entries[k];
        if (entry.kind != Kind::file || entry.name.find('/') != std::string::npos ||
            !hasExtension(entry.name))
            continue;
        const std::size_t dot = entry.name.rfind('.');
        const auto category =
            FileCategoryConfig::getCategoryForExtension(QString::fromStdString(entry.name.substr(dot)))
                .category;
        if (category == FileCategory::images || category == FileCategory::documents)
            eligible.push_back(k);
    }
    // One in a hundred, at least one. With 750 planned and 300 eligible, 7 are wanted and the step
    // is 42, so indices 0, 42, 84 and so on are taken. The step is never 0, which would keep the
    // loop below in place.
    const std::size_t wanted = std::max<std::size_t>(1, static_cast<std::size_t>(m_plannedCount) / 100);
    const std::size_t step = std::max<std::size_t>(1, eligible.size() / wanted);
    for (std::size_t k = 0; k < eligible.size() && m_collisionCount < int(wanted); k += step) {
        // A copy, not a reference: the push_back below may move the entries in memory while the
        // name is still needed.
        const std::string name = m_entries[eligible[k]].name;
        const std::size_t dot = name.rfind('.');
        const auto category =
            FileCategoryConfig::getCategoryForExtension(QString::fromStdString(name.substr(dot))).category;
        const std::string folder = category == FileCategory::images ? "Pictures/" : "Documents/";
        m_entries.push_back({folder + name, Kind::file, 100, {}});
        ++m_collisionCount;
        // Every fourth collision also takes the first numbered name: beside "Pictures/photo
        // 12.jpg" lies "Pictures/photo 12_1.jpg". Seven collisions include one such pair.
        if (m_collisionCount % 4 == 0) {
            m_entries.push_back(
                {folder + name.substr(0, dot) + "_1" + name.substr(dot), Kind::file, 100, {}});
            ++m_doubleCollisionCount;
        }
    }
}

void FolderGenerator::write(const std::string &path) const
{
    if (mkdir(path.c_str(), 0755) != 0)
        BenchFailure::fromErrno("create " + path);
    const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        BenchFailure::fromErrno("open " + path);
    for (const Entry &entry : m_entries) {
        const char *name = entry.name.c_str();
        int result = 0;
        switch (entry.kind) {
        case Kind::folder:
            result = mkdirat(folder, name, 0755);
            break;
        case Kind::file: {
            // Sparse: the sizes are what the scan reads, and renaming never touches the data.
            const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            // ftruncate extends the file without writing data. An entry of size 0 is complete once
            // created.
            result = fd < 0 || (entry.size > 0 && ftruncate(fd, entry.size) != 0) ? -1 : 0;
            if (fd >= 0)
                close(fd);
            break;
        }
        case Kind::linkToFile:
        case Kind::linkToFolder:
        case Kind::danglingLink:
            // The target is stored as plain text and not looked up, so dangling links are created
            // like the others.
            result = symlinkat(entry.target.c_str(), folder, name);
            break;
        }
        if (result != 0)
            BenchFailure::fromErrno("create " + path + "/" + entry.name);
    }
    syncfs(folder);
    close(folder);
}
