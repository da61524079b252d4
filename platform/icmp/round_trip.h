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

// Nanoseconds from `sent` to `received`; 0 when the clock stepped back.
inline int64_t roundTripNs(const timespec& sent, const timespec& received) {
    const int64_t ns = (static_cast<int64_t>(received.tv_sec) - sent.tv_sec) * 1'000'000'000 +
                       (static_cast<int64_t>(received.tv_nsec) - sent.tv_nsec);
    return std::max<int64_t>(ns, 0);
}

// The same in microseconds, rounded to the nearest.
inline int64_t roundTripMicros(const timespec& sent, const timespec& received) {
    return (roundTripNs(sent, received) + 500) / 1000;
}

// Milliseconds from `sent` to `received` (one clock), rounded to the nearest
// whole one, halves to the even neighbour as every other conversion of the
// program rounds; 0 when the clock stepped back in between. Dropping the
// fraction instead would read half a millisecond low on average.
inline int32_t roundTripMs(const timespec& sent, const timespec& received) {
    const int64_t ns = roundTripNs(sent, received);
    int64_t ms = ns / 1'000'000;
    const int64_t rest = ns % 1'000'000;
    if (rest > 500'000 || (rest == 500'000 && ms % 2 != 0))
        ++ms;
    return static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX));
}

} // namespace fathomer
