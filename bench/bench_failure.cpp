/*
 * Both functions leave by the same exit; fromErrno only appends the text of the current errno.
 */
#include "bench_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void BenchFailure::fail(const std::string &what)
{
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(2);
}

void BenchFailure::fromErrno(const std::string &what)
{
    fail(what + ": " + std::strerror(errno));
}
