#pragma once

#include "platform/icmp/unique_fd.h"

#include <functional>
#include <thread>

namespace fathomer {

// Ctrl-C (SIGINT) and a request to end (SIGTERM), served on a thread of its
// own, so that they are heard whatever the run's thread is doing: reading a
// list from a pipe, walking a page that never waits, or waiting with its
// events flowing. The first runs `heard` on that thread; a second one ends
// the program at once, the default way.
class SignalWatch {
public:
    // Blocks both signals in the calling thread, and so in every thread it
    // starts from then on: call it before any thread starts.
    static void blockInThisProcess();

    // `heard` gets the signal's number; it may end the process.
    explicit SignalWatch(std::function<void(int signal)> heard);
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // Whether the signals are watched (the system gave the descriptors).
    explicit operator bool() const { return static_cast<bool>(signals_); }

private:
    void watch();

    std::function<void(int)> heard_;
    UniqueFd signals_; // a signalfd for both
    UniqueFd stop_;    // an eventfd: the watch ends
    std::thread thread_;
};

} // namespace fathomer
