#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A messy folder of a given number of entries, the same every time for the same number: mostly files
// of the known categories (some in upper case), files of unknown kinds, files without an extension,
// dotfiles, names with spaces, non-ASCII and long names, a few subfolders, links (to a file, to a
// folder, dangling), a few large sparse files, and existing "Pictures" and "Documents" folders that
// already hold about 1% of the names (some twice, numbered), so that a sort has to number them.
class FolderGenerator
{
public:
    explicit FolderGenerator(int entryCount);

    // Creates the folder, which must not exist yet, and flushes it to disk so that the write-back
    // of one copy does not run into the timing of the next.
    void write(const std::string &path) const;

    // Entries directly inside the folder.
    int entryCount() const { return m_entryCount; }
    // Files directly inside with an extension, and links to such files: what a scan plans.
    int plannedCount() const { return m_plannedCount; }
    // Planned names already taken in their category folder, and those of them taken twice.
    int collisionCount() const { return m_collisionCount; }
    int doubleCollisionCount() const { return m_doubleCollisionCount; }

private:
    enum class Kind : std::uint8_t
    {
        file,
        folder,
        linkToFile,
        linkToFolder,
        danglingLink
    };

    struct Entry
    {
        std::string name; // may contain "/": the file then lies in a subfolder made before it
        Kind kind = Kind::file;
        std::int64_t size = 0;
        std::string target; // of a link
    };

    void addCollisions();

    std::vector<Entry> m_entries;
    int m_entryCount = 0;
    int m_plannedCount = 0;
    int m_collisionCount = 0;
    int m_doubleCollisionCount = 0;
};
