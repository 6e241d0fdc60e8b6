#pragma once

#include <string>
#include <vector>

// Runs another program to its end and times it as a whole, start-up included, as a user would
// experience it.
class ChildProcess
{
public:
    struct Result
    {
        int exitCode = -1; // -1 when it could not start or was killed
        double milliseconds = 0;
    };

    // Standard output goes to `output`; standard error stays the benchmark's own.
    static Result run(const std::vector<std::string> &arguments, const std::string &output = "/dev/null");

    // Whether `program` is found on the PATH.
    static bool available(const std::string &program);
};
