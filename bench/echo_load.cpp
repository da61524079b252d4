// A pinger on a fixed schedule, to find the packet rate at which the
// simulated internet (tests/support/echo_responder.cpp) starts to lose
// echoes or answer them late:
//
//   echo_load HOSTS RATE [THREADS]
//
// HOSTS is the responder's own table ("a.b.c.d delay_ms" lines, a negative
// delay silent). Host i's first echo leaves i / RATE seconds after the start
// and its four others 20 ms apart, each host's echoes from one of THREADS
// (default 4) ICMP datagram sockets, each with a thread of its own, so that
// the pinger is not what sets the pace. Every reply's round trip is the
// kernel's receive time less the time just before its send. Run it in the
// responder's namespace; it prints one line:
//
//   rate=R sent=S expected=E answered=A late=L worst_ms=W p999_ms=P send_s=T
//
// with late the answers more than 0.5 ms past their set delay, worst_ms and
// p999_ms how far past it the latest and the 99.9th percentile came, and
// send_s how long the sends took (above HOSTS / RATE, the pinger fell behind).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kEchoes = 5;
constexpr int64_t kSpacingNs = 20'000'000;
constexpr int64_t kWaitNs = 2'700'000'000;
constexpr int64_t kLateNs = 500'000;

int64_t nowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct Target {
    sockaddr_in address{};
    int64_t delayNs; // negative: silent
};

// What one echo carries, so its reply names it without a sequence number
// (a run of 50,000 hosts sends more echoes than sequences exist).
struct Payload {
    uint32_t index; // host * kEchoes + echo
    int64_t sentNs;
};

struct Outcome {
    std::vector<int64_t> lateNs; // of each answer, past its set delay
    long sent = 0;
};

void pinger(const std::vector<Target>& targets, int first, int step, int64_t startNs, double rate,
            Outcome& outcome, std::atomic<int64_t>& lastSendNs) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, IPPROTO_ICMP);
    const int on = 1, buffer = 16 << 20;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        std::perror("echo_load: ICMP datagram socket");
        std::exit(1);
    }
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof buffer);

    // This thread's echoes in the order they are due: each host's first ones
    // at the pace, its others a spacing apart.
    struct Due {
        int64_t atNs;
        uint32_t index;
    };
    std::vector<Due> schedule;
    for (int host = first; host < static_cast<int>(targets.size()); host += step)
        for (int echo = 0; echo < kEchoes; ++echo)
            schedule.push_back(
                {startNs + static_cast<int64_t>(host / rate * 1e9) + echo * kSpacingNs,
                 static_cast<uint32_t>(host * kEchoes + echo)});
    std::sort(schedule.begin(), schedule.end(),
              [](const Due& a, const Due& b) { return a.atNs < b.atNs; });

    size_t next = 0;
    int64_t endNs = 0;
    for (;;) {
        int64_t now = nowNs();
        for (; next < schedule.size() && schedule[next].atNs <= now; ++next) {
            const Due& due = schedule[next];
            unsigned char packet[sizeof(icmphdr) + sizeof(Payload)] = {};
            icmphdr header{};
            header.type = ICMP_ECHO;
            header.un.echo.sequence = htons(static_cast<uint16_t>(due.index));
            const Payload payload{due.index, nowNs()};
            std::memcpy(packet, &header, sizeof header);
            std::memcpy(packet + sizeof header, &payload, sizeof payload);
            const Target& to = targets[due.index / kEchoes];
            if (::sendto(fd, packet, sizeof packet, 0,
                         reinterpret_cast<const sockaddr*>(&to.address),
                         sizeof to.address) == static_cast<ssize_t>(sizeof packet))
                ++outcome.sent;
            if (next + 1 == schedule.size())
                endNs = nowNs() + kWaitNs;
        }
        if (next == schedule.size() && nowNs() >= endNs)
            break;
        for (;;) {
            unsigned char packet[1500];
            alignas(cmsghdr) char control[128];
            iovec iov{packet, sizeof packet};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(fd, &msg, 0);
            if (n < static_cast<ssize_t>(sizeof(icmphdr) + sizeof(Payload)))
                break;
            int64_t arrived = nowNs();
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec t;
                    std::memcpy(&t, CMSG_DATA(c), sizeof t);
                    arrived = static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
                }
            Payload payload;
            std::memcpy(&payload, packet + sizeof(icmphdr), sizeof payload);
            if (payload.index / kEchoes >= targets.size())
                continue;
            outcome.lateNs.push_back(arrived - payload.sentNs -
                                     targets[payload.index / kEchoes].delayNs);
        }
        const int64_t wakeNs = next < schedule.size() ? schedule[next].atNs : endNs;
        const int64_t leftNs = std::max<int64_t>(0, wakeNs - nowNs());
        timespec wait{leftNs / 1'000'000'000, leftNs % 1'000'000'000};
        pollfd p{fd, POLLIN, 0};
        ::ppoll(&p, 1, &wait, nullptr);
    }
    ::close(fd);
    int64_t last = lastSendNs.load();
    const int64_t mine = schedule.empty() ? 0 : endNs - kWaitNs;
    while (mine > last && !lastSendNs.compare_exchange_weak(last, mine)) {
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: echo_load HOSTS RATE [THREADS]\n");
        return 2;
    }
    const double rate = std::atof(argv[2]);
    const int threads = argc == 4 ? std::max(1, std::atoi(argv[3])) : 4;
    std::vector<Target> targets;
    std::ifstream hosts(argv[1]);
    long expected = 0;
    for (std::string line; std::getline(hosts, line);) {
        std::istringstream fields(line);
        std::string address;
        double ms;
        Target t;
        t.address.sin_family = AF_INET;
        if (!(fields >> address >> ms) ||
            ::inet_pton(AF_INET, address.c_str(), &t.address.sin_addr) != 1)
            continue;
        t.delayNs = ms < 0 ? -1 : static_cast<int64_t>(ms * 1e6);
        expected += ms < 0 ? 0 : kEchoes;
        targets.push_back(t);
    }
    if (rate <= 0 || targets.empty()) {
        std::fprintf(stderr, "echo_load: no hosts, or no rate\n");
        return 2;
    }
    ::prctl(PR_SET_TIMERSLACK, 1UL);

    std::vector<Outcome> outcomes(static_cast<size_t>(threads));
    std::vector<std::thread> running;
    std::atomic<int64_t> lastSendNs{0};
    const int64_t startNs = nowNs() + 20'000'000;
    for (int t = 0; t < threads; ++t)
        running.emplace_back(pinger, std::cref(targets), t, threads, startNs, rate,
                             std::ref(outcomes[static_cast<size_t>(t)]), std::ref(lastSendNs));
    for (std::thread& t : running)
        t.join();

    std::vector<int64_t> late;
    long sent = 0;
    for (const Outcome& o : outcomes) {
        late.insert(late.end(), o.lateNs.begin(), o.lateNs.end());
        sent += o.sent;
    }
    std::sort(late.begin(), late.end());
    const long lateCount =
        std::count_if(late.begin(), late.end(), [](int64_t ns) { return ns > kLateNs; });
    const double worst = late.empty() ? 0 : static_cast<double>(late.back()) / 1e6;
    const double p999 =
        late.empty() ? 0 : static_cast<double>(late[late.size() * 999 / 1000]) / 1e6;
    std::printf("rate=%g sent=%ld expected=%ld answered=%zu late=%ld worst_ms=%.3f "
                "p999_ms=%.3f send_s=%.3f\n",
                rate, sent, expected, late.size(), lateCount, worst, p999,
                static_cast<double>(lastSendNs.load() - startNs) / 1e9);
    return 0;
}
