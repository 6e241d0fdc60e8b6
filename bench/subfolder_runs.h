#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

// A sort that goes into subfolders: the tree it is given, Tidora's scan and sort of it, and the
// loops it is judged against.
class SubfolderRuns
{
public:
    static constexpr int folderCount = 1000;
    static constexpr int filesPerFolder = 100;

    struct File
    {
        std::string path; // relative to the tree's top
        std::int64_t size = 0;
    };

    // 100 files in each of 1,000 folders, four levels deep below the top (8, 32, 160 and 800 folders
    // a level), in the categories' extensions; every tenth folder shares one name with another.
    static void writeTree(const std::string &path);

    // Tidora's scan and plan of the whole tree, on the calling thread; gives milliseconds.
    static double scan(const QString &folder, int &planned);
    // openat, getdents64 and fstatat, folder by folder: the least a walk that reads each file's
    // length can do.
    static double walk(const std::string &folder, std::vector<File> &files);
    // Plans the tree untimed, then times Tidora's real sort of it, flattened into the categories.
    static double sort(const QString &folder, int &moved);
    // Per file of the walk: checks the source, checks (or creates) its category folder, and renames
    // without replacing, numbering the name while it is taken. Gives milliseconds.
    static double sortLoop(const std::string &folder, const std::vector<File> &files, int &moved);
};
