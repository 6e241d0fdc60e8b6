#pragma once

#include <QStringList>
#include <array>

// Whether and how a scan goes into the chosen folder's subfolders. Off, the scan plans the folder's
// own files only, as it always has.
struct SubfolderOptions
{
    static constexpr int unlimited = 0;

    bool include = false;
    int depth = unlimited; // 1: the folder's own subfolders only, 2: theirs too, ...
    // "Trip/img.jpg" goes to "Pictures/Trip/img.jpg" rather than "Pictures/img.jpg".
    bool keepStructure = false;
    // Whether a subfolder where another file system is mounted is entered.
    bool crossFileSystems = false;
    // Whether a real run removes the subfolders it emptied, journaled so that an undo makes them again.
    bool removeEmptied = false;
    // Subfolders never entered: a glob without "/" matches a folder's name at any depth, one with
    // "/" its path from the chosen folder.
    QStringList exclusions;

    bool operator==(const SubfolderOptions &) const = default;
};

// Why a scan did not enter a subfolder.
enum class SkipReason
{
    destination, // a category or destination folder: what is there is sorted already
    hidden,      // its name begins with a dot
    project,     // version control, a build's or a tool's own folder, a repository
    otherFileSystem,
    link, // a link to a folder
    excluded,
    tooDeep,
    unreadable,
};
constexpr int skipReasonCount = 8;

// The folders a scan entered and skipped.
struct SubfolderCounts
{
    int entered = 0;
    std::array<int, skipReasonCount> skipped{};

    int skippedTotal() const
    {
        int total = 0;
        for (const int count : skipped)
            total += count;
        return total;
    }
    int &operator[](SkipReason reason) { return skipped[static_cast<std::size_t>(reason)]; }
    int operator[](SkipReason reason) const { return skipped[static_cast<std::size_t>(reason)]; }
};
