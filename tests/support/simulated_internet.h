#pragma once

// A simulated internet in a network namespace: hosts at addresses of
// 198.18.0.0/15, routed to the namespace's loopback, each answering echoes
// after a delay of its own (echo_responder), or silent. The namespace's
// kernel answers no echo itself, and ICMP datagram sockets are allowed in it.

#include "support/netns.h"

#include <map>
#include <string>
#include <vector>

namespace testnet {

struct SimulatedHost {
    std::string address; // dotted, in 198.18.0.0/15
    double delayMs;      // negative: silent
    // The n-th echo (from 1) of each pinger's run to the host: a delay of
    // its own instead, negative to drop it.
    std::map<int, double> echoDelayMs = {};
};

class SimulatedInternet {
public:
    explicit SimulatedInternet(const std::vector<SimulatedHost>& hosts);
    ~SimulatedInternet();
    SimulatedInternet(const SimulatedInternet&) = delete;
    SimulatedInternet& operator=(const SimulatedInternet&) = delete;

    const NetNs& ns() const { return ns_; }

    // The round trips in ms that the responder's replies had on the wire
    // since the last call, by address, of the echoes carrying `dataSize`
    // bytes. On a loaded machine a request can reach the responder late, so
    // these, not the set delays, are what a pinger should have measured.
    std::map<std::string, std::vector<double>> wireRoundTrips(size_t dataSize) const;

private:
    NetNs ns_;
    std::string folder_;
};

// `count` hosts from 198.18.0.10 on, with delays drawn from [minMs, maxMs]
// and every `silentEvery`-th one silent (0: none), the same for a seed.
std::vector<SimulatedHost> simulatedHosts(int count, double minMs, double maxMs, int silentEvery,
                                          unsigned seed);

} // namespace testnet
