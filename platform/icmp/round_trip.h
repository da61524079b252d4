#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>

namespace fathomer {

// Whole milliseconds from `sent` to `received` (one clock), truncated; 0 when
// the clock stepped back in between.
inline int32_t roundTripMs(const timespec& sent, const timespec& received) {
    const int64_t ns = (static_cast<int64_t>(received.tv_sec) - sent.tv_sec) * 1'000'000'000 +
                       (static_cast<int64_t>(received.tv_nsec) - sent.tv_nsec);
    if (ns <= 0)
        return 0;
    return static_cast<int32_t>(std::min<int64_t>(ns / 1'000'000, INT32_MAX));
}

} // namespace fathomer
