#pragma once

// A broken expectation in a fuzz target: say which and abort, so libFuzzer
// keeps the input that caused it.

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

inline void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

} // namespace fuzzing
