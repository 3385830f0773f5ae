#pragma once

#include <cstdio>
#include <cstdlib>

// A property that does not hold is a crash for the fuzzer: it stops, keeps the input that
// broke it and prints which property it was.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
