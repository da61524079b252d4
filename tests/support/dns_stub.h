#pragma once

// A name server for tests on 127.0.0.1 port 53 of the calling thread's
// network namespace. It knows no names: every query gets "no such name"
// (NXDOMAIN), and every name asked for is kept, so a test can see what the
// resolver sent, and that it sent nothing at all.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testnet {

class LoopbackDns {
public:
    // `answers` false: a name server that never answers, for a resolver
    // that waits until it gives up.
    explicit LoopbackDns(bool answers = true);
    ~LoopbackDns();
    LoopbackDns(const LoopbackDns&) = delete;
    LoopbackDns& operator=(const LoopbackDns&) = delete;

    // The names asked for since the last take, in order, labels joined by
    // dots and their bytes as they came.
    std::vector<std::string> take();
    // The same, but waits up to `patience` for the first name when none has
    // come since the last take, for a test that must see a query before it
    // goes on: the threads that send them keep their own pace.
    std::vector<std::string> takeWaiting(std::chrono::milliseconds patience);

private:
    void serve();

    const bool answers_;
    int socket_ = -1;
    int stop_ = -1; // eventfd, readable once the server stops
    std::mutex mutex_;
    std::condition_variable asked_;
    std::vector<std::string> names_;
    std::thread thread_;
};

// What the resolver asks for each of `names`, none of which it finds: the
// name's IPv4 address, then its IPv6 one.
inline std::vector<std::string> askedForBothFamilies(const std::vector<std::string>& names) {
    std::vector<std::string> asked;
    for (const std::string& name : names)
        asked.insert(asked.end(), 2, name);
    return asked;
}

} // namespace testnet
