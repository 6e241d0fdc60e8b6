#pragma once

#include <cstdio>
#include <cstdlib>

// Names the property that failed: libFuzzer's own report shows only the input. In capitals, as
// Qt's headers use the plain name.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #condition);               \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
