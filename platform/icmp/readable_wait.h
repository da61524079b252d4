#pragma once

#include <chrono>
#include <functional>

namespace fathomer {

// Calls `drain` whenever `fd` has something to read, until `drain` returns
// true (it found what it waits for) or `deadline` passes; returns whether it
// did. `drain` should read a bounded batch and return: while the socket
// stays readable it is called again, with the window's events and the
// deadline seen to in between. On the thread of a QCoreApplication the wait runs in a local event
// loop, so the window's events keep flowing; elsewhere it sleeps in poll.
// Neither spins: the thread sleeps until data, an event or the deadline.
bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline,
                  const std::function<bool()>& drain);

// The same, but the first `quiet` of the wait sleeps in poll alone, the
// window's events left for later: a wait that ends within a moment too short
// to see costs no event loop of its own.
bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline,
                  std::chrono::microseconds quiet, const std::function<bool()>& drain);

} // namespace fathomer
