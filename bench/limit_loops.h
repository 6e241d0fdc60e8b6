#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the machine allows: the least work a scan and a sort of the same folder can do, as plain
// loops of system calls with no thread, no event loop and no progress report. Tidora is measured
// against them.
class LimitLoops
{
public:
    struct File
    {
        std::string name;
        std::int64_t size = 0;
    };

    struct Move
    {
        std::string name;
        std::string folder; // the category folder
    };

    // readdir, then fstatat for every entry that is not a folder and has an extension.
    static std::vector<File> scan(const std::string &folder);

    // The category folder of each file, found outside the timed loop.
    static std::vector<Move> plan(const std::vector<File> &files);

    // Per file: checks the source, checks (or creates) the category folder, and renames without
    // replacing, trying numbered names while the name is taken. Returns the number moved.
    static int sort(const std::string &folder, const std::vector<Move> &moves);
};
