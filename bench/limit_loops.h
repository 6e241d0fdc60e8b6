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
    // Renames `name` of the folder open as `fd` into `into` without replacing, trying numbered names
    // while the name is taken; `candidate` is the caller's buffer, kept to spare an allocation.
    static void renameWithoutReplacing(int fd, const std::string &name, const std::string &into,
                                       std::string &candidate);
    // Milliseconds of the scan above that also opens each file, reads its first `bytes` and closes
    // it; `read` gets the number of files read.
    static double readEach(const std::string &folder, int bytes, int &read);
};
