#pragma once

#include <functional>
#include <thread>

namespace fathomer {

// How the program starts a thread of its own: like std::thread, it throws
// std::system_error when the system has none to spare. Work that must go on
// without one takes a ThreadStart, so that a test can make it fail.
using ThreadStart = std::function<std::thread(std::function<void()> body)>;

inline std::thread startSystemThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

} // namespace fathomer
