#include "support/delayed_hosts.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace testnet {

DelayedHosts::DelayedHosts(const std::vector<DelayedHost>& hosts, const std::vector<int>& listening)
    : far_("fdf"), near_("fdn") {
    char folder[] = "/tmp/fathomer-delayed-XXXXXX";
    if (!::mkdtemp(folder))
        throw std::runtime_error("no folder for the delayed hosts");
    folder_ = folder;
    {
        std::ofstream list(folder_ + "/hosts");
        for (const DelayedHost& h : hosts)
            list << h.address << ' ' << h.delayMs << (h.noIcmp ? " noicmp" : "") << '\n';
    }
    std::string ports;
    for (const int port : listening)
        ports += ' ' + std::to_string(port);
    // The line lives as long as the near namespace: its destructor ends it.
    near_.run(std::string(FATHOMER_DELAY_LINE) + " " + far_.name() + " " + folder_ + "/hosts " +
              folder_ + "/ready" + ports + " >" + folder_ + "/log 2>&1 &");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::access((folder_ + "/ready").c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > until)
            throw std::runtime_error("the delay line did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    near_.run("ip addr add 198.19.0.1/32 dev dl && ip link set dl up && "
              "ip route add 198.18.0.0/16 dev dl src 198.19.0.1 && "
              "sysctl -qw net.ipv4.ping_group_range='0 2147483647'");
    far_.run("ip addr add 198.19.0.2/32 dev dl && ip link set dl up && "
             "ip route add 198.19.0.1/32 dev dl && "
             "ip route add local 198.18.0.0/16 dev lo table local && "
             "sysctl -qw net.core.somaxconn=4096 net.ipv4.icmp_ratelimit=0");
}

DelayedHosts::~DelayedHosts() {
    std::system(("rm -rf " + folder_).c_str());
}

} // namespace testnet
