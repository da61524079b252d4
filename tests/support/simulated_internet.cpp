/*
 * Builds a namespace in which a child responder answers echoes, and exchanges data with that child
 * through files in a temporary folder. The constructor writes the host list, starts the responder
 * and waits for its ready file; wireRoundTrips later reads and empties the file of measured times.
 * simulatedHosts makes repeatable host lists.
 */
#include "support/simulated_internet.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace testnet {

SimulatedInternet::SimulatedInternet(const std::vector<SimulatedHost>& hosts) : ns_("fsi") {
    char folder[] = "/tmp/fathomer-internet-XXXXXX";
    if (!::mkdtemp(folder))
        throw std::runtime_error("no folder for the simulated internet");
    folder_ = folder;
    {
        std::ofstream list(folder_ + "/hosts");
        for (const SimulatedHost& h : hosts) {
            list << h.address << ' ' << h.delayMs;
            for (const auto& [echo, ms] : h.echoDelayMs)
                list << ' ' << echo << ':' << ms;
            list << '\n';
        }
    }
    // Otherwise the kernel would answer at once, ahead of the delayed reply.
    ns_.run("sysctl -qw net.ipv4.icmp_echo_ignore_all=1");
    ns_.run("sysctl -qw net.ipv4.ping_group_range='0 2147483647'");
    ns_.run("ip route add local 198.18.0.0/15 dev lo table local");
    // The responder lives as long as the namespace: its destructor ends it.
    ns_.run(std::string(FATHOMER_ECHO_RESPONDER) + " " + folder_ + "/hosts " + folder_ + "/ready " +
            folder_ + "/wire >" + folder_ + "/log 2>&1 &");
    // The shell puts the responder in the background, so run cannot tell whether it started; the
    // ready file does.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::access((folder_ + "/ready").c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > until)
            throw std::runtime_error("the echo responder did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

SimulatedInternet::~SimulatedInternet() {
    std::system(("rm -rf " + folder_).c_str());
}

std::map<std::string, std::vector<double>>
SimulatedInternet::wireRoundTrips(size_t dataSize) const {
    std::map<std::string, std::vector<double>> trips;
    {
        std::ifstream wire(folder_ + "/wire");
        std::string address;
        size_t size;
        long long ns;
        while (wire >> address >> size >> ns)
            if (size == dataSize)
                trips[address].push_back(static_cast<double>(ns) / 1e6);
    }
    // Echoes of other sizes are dropped here too, not kept for a later call.
    std::ofstream(folder_ + "/wire", std::ios::trunc);
    return trips;
}

std::vector<SimulatedHost> simulatedHosts(int count, double minMs, double maxMs, int silentEvery,
                                          unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay(static_cast<int>(minMs), static_cast<int>(maxMs));
    std::vector<SimulatedHost> hosts;
    for (int i = 0; i < count; ++i) {
        const int n = i + 10;
        const std::string address =
            "198.18." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
        // With silentEvery 10 the hosts at i = 5, 15, 25 are silent, and they draw no delay.
        const bool silent = silentEvery > 0 && i % silentEvery == silentEvery / 2;
        hosts.push_back({address, silent ? -1.0 : delay(random)});
    }
    return hosts;
}

} // namespace testnet
