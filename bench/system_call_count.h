#pragma once

#include <string>
#include <vector>

// The system calls of a whole run of a program, thread by thread, as `strace -ff` records them.
class SystemCallCount
{
public:
    struct Thread
    {
        long long calls = 0;
        long long renames = 0;  // rename, renameat, renameat2: the moves
        long long listings = 0; // getdents64: the scan
    };

    // Runs `arguments` under strace, its record kept under `prefix` (one file per thread).
    static std::vector<Thread> of(const std::vector<std::string> &arguments, const std::string &prefix);

    static long long total(const std::vector<Thread> &threads);
    // The thread that made the most calls named by `count`; an empty one when there is none.
    static Thread busiest(const std::vector<Thread> &threads, long long Thread::*count);
};
