#pragma once

// Hosts that answer echoes and TCP handshakes after a delay of their own: a
// prober's namespace and a far one joined by a delay line (delay_line.cpp).
// The far namespace holds every address of 198.18.0.0/16 and answers echoes,
// and listens on the ports given; the prober's namespace reaches it through
// the line, from 198.19.0.1, and may open ICMP datagram sockets.

#include "support/netns.h"

#include <string>
#include <vector>

namespace testnet {

struct DelayedHost {
    std::string address; // dotted, in 198.18.0.0/16
    double delayMs;      // negative: silent to everything
    bool noIcmp = false; // drops echoes, lets TCP through
};

class DelayedHosts {
public:
    DelayedHosts(const std::vector<DelayedHost>& hosts, const std::vector<int>& listening);
    ~DelayedHosts();
    DelayedHosts(const DelayedHosts&) = delete;
    DelayedHosts& operator=(const DelayedHosts&) = delete;

    // Where the prober runs.
    const NetNs& near() const { return near_; }
    const NetNs& far() const { return far_; }

private:
    NetNs far_;
    NetNs near_;
    std::string folder_;
};

} // namespace testnet
