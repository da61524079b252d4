#pragma once

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace fathomer {

// Keeps the allocations of every thread in one heap. The C library gives a
// thread that allocates while another does a heap of its own (up to eight a
// core), and each keeps the room freed in it for itself: a long Ping all
// links makes each host's records on the threads that measure ahead and lets
// them go on the window's, and the heaps' idle room came to 0.4 KiB a host of
// peak memory at 10,000 hosts. Each thread's small blocks are still its own
// (a cache per thread), so the one heap's lock is seldom contended. Called
// first thing, before any thread starts.
inline void useOneHeap() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
}

} // namespace fathomer
