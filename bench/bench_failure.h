#pragma once

#include <string>

// The benchmark cannot go on (a folder it needs cannot be made, a tool fails): says why and ends the
// program with exit code 2, apart from the 1 of a missed target.
class BenchFailure
{
public:
    [[noreturn]] static void fail(const std::string &what);
    [[noreturn]] static void fromErrno(const std::string &what);
};
