#pragma once

// A line of namespaces for traces: the source at one end, then routers, then
// the host, each router answering a probe whose TTL ends with it.

#include "support/netns.h"

#include <memory>
#include <string>
#include <vector>

namespace testnet {

inline std::string linkAddress(int link, int side) {
    return "198.18." + std::to_string(link) + "." + std::to_string(side);
}

// A line of namespaces: the source at one end, then `routers` routers, then
// the host. Link i joins node i and node i + 1 on 198.18.i.0/24, with .1 on
// the source's side and .2 on the far side, so router k answers from
// 198.18.(k-1).2, the address that faces the source.
class Chain {
public:
    explicit Chain(int routers) : routers_(routers) {
        for (int i = 0; i < routers + 2; ++i)
            nodes_.push_back(std::make_unique<NetNs>("ftr"));
        for (int i = 0; i <= routers; ++i) {
            const NetNs& near = *nodes_[i];
            const NetNs& far = *nodes_[i + 1];
            testnet::sh("ip -n " + near.name() + " link add right type veth peer name left netns " +
                        far.name());
            near.run("ip addr add " + linkAddress(i, 1) + "/24 dev right && ip link set right up");
            far.run("ip addr add " + linkAddress(i, 2) + "/24 dev left && ip link set left up");
        }
        source().run("ip route add default via " + linkAddress(0, 2));
        nodes_.back()->run("ip route add default via " + linkAddress(routers, 1));
        for (int k = 1; k <= routers; ++k) {
            // No rate limit on the routers' ICMP errors, so that every run
            // sees every answer.
            router(k).run("sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0");
            if (k > 1)
                router(k).run("ip route add " + linkAddress(0, 0) + "/24 via " +
                              linkAddress(k - 1, 1));
            if (k < routers)
                router(k).run("ip route add " + host() + "/32 via " + linkAddress(k, 2));
        }
        // Either kind of ICMP socket may be asked for at the source.
        source().run("sysctl -qw net.ipv4.ping_group_range='0 2147483647'");
    }

    const NetNs& source() const { return *nodes_.front(); }
    const NetNs& router(int k) const { return *nodes_[k]; }
    std::string host() const { return linkAddress(routers_, 2); }
    static std::string routerAddress(int k) { return linkAddress(k - 1, 2); }

    // Text3 after a trace that heard every router from the second on.
    std::string completedTrace() const {
        std::string text = "Tracing Route to " + host() + ":\r\n\r\n";
        for (int k = 2; k <= routers_ + 1; ++k) {
            const std::string hop = (k - 1 < 10 ? "0" : "") + std::to_string(k - 1);
            text += "  Hop # " + hop + "  " + (k <= routers_ ? routerAddress(k) : host()) + "\r\n";
        }
        return text + "\r\nRoute Trace has Completed\r\n\r\n";
    }

private:
    int routers_;
    std::vector<std::unique_ptr<NetNs>> nodes_;
};

} // namespace testnet
