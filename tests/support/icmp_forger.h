#pragma once

// Forged echo replies from inside a network namespace, sent from a thread of
// the test's own: what a hostile network can send to a pinger. It reads the
// echo requests that reach the namespace and answers them as told, for no
// longer than its time limit and with no more than its packet limit; it
// stops and joins when it goes.

#include "support/netns.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace testnet {

class IcmpForger {
public:
    enum class Mode {
        // From the first request on, junk as fast as it can be sent, to the
        // requester: replies with the request's identifier but another
        // sequence, with its identifier and sequence but other data, the very
        // reply but from other addresses, and other identifiers from anyone.
        Flood,
        // Each request gets its very reply, sent from `elsewhere` alone.
        FromElsewhere,
    };
    struct Limits {
        std::chrono::milliseconds time{10'000};
        long packets = 50'000'000;
    };

    // Starts at once; returns when it listens. `elsewhere` is the address
    // the forged copies of the reply claim to come from.
    IcmpForger(const NetNs& ns, Mode mode, const std::string& elsewhere, Limits limits);
    IcmpForger(const NetNs& ns, Mode mode, const std::string& elsewhere)
        : IcmpForger(ns, mode, elsewhere, Limits{}) {}
    ~IcmpForger();
    IcmpForger(const IcmpForger&) = delete;
    IcmpForger& operator=(const IcmpForger&) = delete;

    // Whether a flood has begun and is still going.
    bool flooding() const { return flooding_; }
    long sent() const { return sent_; }
    long requestsSeen() const { return requests_; }
    void stop();
    // Empty unless the thread could not do its work; then why not.
    std::string failure() const;

private:
    void run(const NetNs& ns, std::promise<void>& listening);
    void fail(const std::string& why);

    Mode mode_;
    std::string elsewhere_;
    Limits limits_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> flooding_{false};
    std::atomic<long> sent_{0};
    std::atomic<long> requests_{0};
    mutable std::mutex mutex_;
    std::string failure_;
    std::thread thread_;
};

} // namespace testnet
