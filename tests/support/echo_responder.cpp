// A simulated internet on one machine: answers ICMP echo requests to a list
// of addresses, each after its own delay, and leaves the silent ones
// unanswered. Run it in a network namespace whose kernel does not answer
// echoes itself (net.ipv4.icmp_echo_ignore_all=1), with the addresses routed
// to lo as local ones:
//
//   echo_responder HOSTS READY
//
// HOSTS has one "a.b.c.d delay_ms [n:ms ...]" line per address; a negative
// delay is a silent host. Each "n:ms" gives the n-th echo (from 1) a sender
// sends the address a delay of its own instead, negative to drop it; the
// echoes are counted by the identifier they carry, so each pinger's run to
// the address counts from 1. READY is created once the sockets are open.
// Each reply leaves its delay after the kernel received the request, from
// the address asked, with the request's identifier, sequence and data.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <queue>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

int64_t ns(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t nowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return ns(t);
}

uint16_t checksum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += static_cast<uint32_t>(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

struct Reply {
    int64_t dueNs;
    int64_t requestNs; // when the request arrived
    uint32_t to;       // network order
    std::vector<uint8_t> packet;
    bool operator>(const Reply& o) const { return dueNs > o.dueNs; }
};

struct Host {
    int64_t delayNs;                          // negative: silent
    std::map<int, int64_t> echoDelayNs;       // by the echo's number from a sender
    std::unordered_map<uint16_t, int> echoes; // counted, by identifier
    // The delay of the echo just received from the sender `identifier`.
    int64_t next(uint16_t identifier) {
        const auto own = echoDelayNs.find(++echoes[identifier]);
        return own == echoDelayNs.end() ? delayNs : own->second;
    }
};

int64_t delayOf(double ms) {
    return ms < 0 ? -1 : static_cast<int64_t>(ms * 1e6);
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "echo_responder: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: echo_responder HOSTS READY [WIRE]\n");
        return 2;
    }
    // WIRE, when given, gets a line for every reply: the address that
    // answered, the echo's data size and the round trip on the wire in ns,
    // from the request's arrival to the reply's leaving. On a loaded machine
    // a request can reach us late, and its reply then leaves late too.
    const int wire =
        argc == 4 ? ::open(argv[3], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    if (argc == 4 && wire < 0)
        fail("wire file");
    std::unordered_map<uint32_t, Host> byAddress; // network order
    std::ifstream hosts(argv[1]);
    for (std::string line; std::getline(hosts, line);) {
        std::istringstream fields(line);
        std::string address;
        double ms;
        in_addr a{};
        if (!(fields >> address >> ms) || ::inet_pton(AF_INET, address.c_str(), &a) != 1)
            continue;
        Host& host = byAddress[a.s_addr];
        host.delayNs = delayOf(ms);
        int echo;
        char colon;
        while (fields >> echo >> colon >> ms && colon == ':')
            host.echoDelayNs[echo] = delayOf(ms);
    }

    const int in = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    const int out = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW); // IP_HDRINCL
    if (in < 0 || out < 0)
        fail("raw socket");
    icmp_filter filter{~(1u << ICMP_ECHO)};
    const int on = 1;
    const int buffer = 4 << 20;
    if (::setsockopt(in, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) != 0 ||
        ::setsockopt(in, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0)
        fail("socket options");
    ::setsockopt(in, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    ::setsockopt(out, SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof buffer);
    // Replies on time matter more than anything else on the machine; where
    // that is not allowed, it is only less exact.
    sched_param priority{};
    priority.sched_priority = 10;
    ::sched_setscheduler(0, SCHED_FIFO, &priority);
    if (std::FILE* ready = std::fopen(argv[2], "w"))
        std::fclose(ready);
    else
        fail("ready file");

    std::priority_queue<Reply, std::vector<Reply>, std::greater<>> due;
    std::vector<uint8_t> packet(65536);
    for (;;) {
        // Send what is due, then sleep until the next is, or a request comes.
        for (int64_t now = nowNs(); !due.empty() && due.top().dueNs <= now; due.pop()) {
            const Reply& reply = due.top();
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = reply.to;
            const int64_t leaving = nowNs();
            ::sendto(out, reply.packet.data(), reply.packet.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
            if (wire >= 0) {
                char from[INET_ADDRSTRLEN];
                ::inet_ntop(AF_INET, &reply.packet[12], from, sizeof from);
                ::dprintf(wire, "%s %zu %lld\n", from, reply.packet.size() - 28,
                          static_cast<long long>(leaving - reply.requestNs));
            }
        }
        timespec wait{1, 0};
        if (!due.empty()) {
            const int64_t left = due.top().dueNs - nowNs();
            wait = left > 0 ? timespec{left / 1'000'000'000, left % 1'000'000'000} : timespec{};
        }
        pollfd p{in, POLLIN, 0};
        if (::ppoll(&p, 1, &wait, nullptr) <= 0)
            continue;
        for (;;) {
            iovec iov{packet.data(), packet.size()};
            alignas(cmsghdr) char control[256];
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(in, &msg, MSG_DONTWAIT);
            if (n < 0)
                break;
            int64_t arrived = nowNs();
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec t;
                    std::memcpy(&t, CMSG_DATA(c), sizeof t);
                    arrived = ns(t);
                }
            const size_t size = static_cast<size_t>(n);
            if (size < 20)
                continue;
            const size_t header = static_cast<size_t>(packet[0] & 0x0f) * 4;
            if (header < 20 || size < header + 8 || packet[header] != ICMP_ECHO)
                continue;
            uint32_t from, asked;
            std::memcpy(&from, &packet[12], 4);
            std::memcpy(&asked, &packet[16], 4);
            const auto host = byAddress.find(asked);
            if (host == byAddress.end())
                continue;
            const int64_t delay = host->second.next(
                static_cast<uint16_t>(packet[header + 4] << 8 | packet[header + 5]));
            if (delay < 0)
                continue;

            // The reply: a plain IPv4 header from the address asked (the
            // kernel fills in its length, identification and checksum), then
            // the request's ICMP message turned into a reply.
            const size_t icmpSize = size - header;
            std::vector<uint8_t> reply(20 + icmpSize);
            reply[0] = 0x45;
            reply[8] = 64; // TTL
            reply[9] = IPPROTO_ICMP;
            std::memcpy(&reply[12], &asked, 4);
            std::memcpy(&reply[16], &from, 4);
            std::copy(packet.begin() + static_cast<long>(header),
                      packet.begin() + static_cast<long>(size), reply.begin() + 20);
            reply[20] = ICMP_ECHOREPLY;
            reply[22] = reply[23] = 0;
            const uint16_t sum = checksum(&reply[20], icmpSize);
            reply[22] = static_cast<uint8_t>(sum >> 8);
            reply[23] = static_cast<uint8_t>(sum);
            due.push({arrived + delay, arrived, from, std::move(reply)});
        }
    }
}
