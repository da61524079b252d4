// A line with a delay between two network namespaces, for hosts that answer
// both echoes and TCP handshakes late: whatever a prober sends to one of the
// listed addresses is held for that address's delay before it reaches the
// far side, whose kernel answers it (an echo reply, a SYN-ACK from a
// listener, a reset from a closed port) at once. Run it in the prober's
// namespace:
//
//   delay_line FAR_NAMESPACE HOSTS READY PORT...
//
// It opens a TUN device "dl" here and one in FAR_NAMESPACE, and a listener
// on each PORT there that takes and closes every connection. HOSTS has one
// "a.b.c.d delay_ms [noicmp]" line per address: a negative delay drops
// everything sent to it (a silent host), "noicmp" drops its echoes only (a
// host behind a firewall that lets TCP through). READY is created once all
// is open; whoever started it then gives the devices their addresses.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <queue>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

int64_t nowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "delay_line: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

int openTun() {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fail("/dev/net/tun");
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, "dl", IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &request) != 0)
        fail("TUNSETIFF");
    return fd;
}

struct Host {
    int64_t delayNs = 0; // negative: silent
    bool noIcmp = false;
};

struct Held {
    int64_t dueNs;
    uint64_t order; // packets due at once leave in the order they came
    std::vector<uint8_t> packet;
    bool operator>(const Held& o) const {
        return dueNs != o.dueNs ? dueNs > o.dueNs : order > o.order;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: delay_line FAR_NAMESPACE HOSTS READY PORT...\n");
        return 2;
    }
    std::unordered_map<uint32_t, Host> hosts; // by address, network order
    std::ifstream list(argv[2]);
    for (std::string line; std::getline(list, line);) {
        std::istringstream fields(line);
        std::string address, flag;
        double ms;
        in_addr a{};
        if (!(fields >> address >> ms) || ::inet_pton(AF_INET, address.c_str(), &a) != 1)
            continue;
        Host& h = hosts[a.s_addr];
        h.delayNs = ms < 0 ? -1 : static_cast<int64_t>(ms * 1e6);
        h.noIcmp = (fields >> flag) && flag == "noicmp";
    }

    const int near = openTun();
    const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int farNs = ::open((std::string("/run/netns/") + argv[1]).c_str(), O_RDONLY | O_CLOEXEC);
    if (home < 0 || farNs < 0 || ::setns(farNs, CLONE_NEWNET) != 0)
        fail("far namespace");
    const int far = openTun();
    std::vector<int> listeners;
    for (int i = 4; i < argc; ++i) {
        const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[i])));
        if (l < 0 || ::bind(l, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
            ::listen(l, 4096) != 0)
            fail("listener");
        listeners.push_back(l);
    }
    ::setns(home, CLONE_NEWNET);

    // Packets on time matter more than anything else on the machine; where
    // that is not allowed, they are only less exact.
    sched_param priority{};
    priority.sched_priority = 10;
    ::sched_setscheduler(0, SCHED_FIFO, &priority);
    ::prctl(PR_SET_TIMERSLACK, 1000UL);
    if (std::FILE* ready = std::fopen(argv[3], "w"))
        std::fclose(ready);
    else
        fail("ready file");

    std::priority_queue<Held, std::vector<Held>, std::greater<>> due;
    uint64_t order = 0;
    std::vector<uint8_t> packet(65536);
    std::vector<pollfd> fds{{near, POLLIN, 0}, {far, POLLIN, 0}};
    for (const int l : listeners)
        fds.push_back({l, POLLIN, 0});
    for (;;) {
        for (int64_t now = nowNs(); !due.empty() && due.top().dueNs <= now; due.pop())
            [[maybe_unused]] const auto n =
                ::write(far, due.top().packet.data(), due.top().packet.size());
        timespec wait{1, 0};
        if (!due.empty()) {
            const int64_t left = due.top().dueNs - nowNs();
            wait = left > 0 ? timespec{left / 1'000'000'000, left % 1'000'000'000} : timespec{};
        }
        if (::ppoll(fds.data(), fds.size(), &wait, nullptr) <= 0)
            continue;
        const int64_t arrived = nowNs();
        for (size_t i = 2; i < fds.size(); ++i)
            if (fds[i].revents & POLLIN)
                for (int c; (c = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
                    ::close(c);
        // Answers go back at once.
        if (fds[1].revents & POLLIN)
            for (ssize_t n; (n = ::read(far, packet.data(), packet.size())) > 0;)
                [[maybe_unused]] const auto w =
                    ::write(near, packet.data(), static_cast<size_t>(n));
        if (!(fds[0].revents & POLLIN))
            continue;
        for (ssize_t n; (n = ::read(near, packet.data(), packet.size())) > 0;) {
            if (n < 20 || (packet[0] >> 4) != 4)
                continue; // only IPv4 goes this way
            uint32_t to;
            std::memcpy(&to, &packet[16], 4);
            const auto host = hosts.find(to);
            int64_t delay = 0;
            if (host != hosts.end()) {
                if (host->second.delayNs < 0 || (host->second.noIcmp && packet[9] == IPPROTO_ICMP))
                    continue;
                delay = host->second.delayNs;
            }
            due.push({arrived + delay, order++,
                      std::vector<uint8_t>(packet.begin(), packet.begin() + n)});
        }
    }
}
