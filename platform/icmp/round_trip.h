#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>

namespace fathomer {

// The clock the kernel stamps what it receives with.
inline timespec realtimeNow() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// Milliseconds from `sent` to `received` (one clock), rounded to the nearest
// whole one, halves to the even neighbour as every other conversion of the
// program rounds; 0 when the clock stepped back in between. Dropping the
// fraction instead would read half a millisecond low on average.
inline int32_t roundTripMs(const timespec& sent, const timespec& received) {
    const int64_t ns = (static_cast<int64_t>(received.tv_sec) - sent.tv_sec) * 1'000'000'000 +
                       (static_cast<int64_t>(received.tv_nsec) - sent.tv_nsec);
    if (ns <= 0)
        return 0;
    int64_t ms = ns / 1'000'000;
    const int64_t rest = ns % 1'000'000;
    if (rest > 500'000 || (rest == 500'000 && ms % 2 != 0))
        ++ms;
    return static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX));
}

} // namespace fathomer
