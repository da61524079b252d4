// A simulated internet on one machine: answers ICMP echo requests to a list
// of addresses, each after its own delay, and leaves the silent ones
// unanswered. Run it in a network namespace whose kernel does not answer
// echoes itself (net.ipv4.icmp_echo_ignore_all=1), with the addresses routed
// to lo as local ones:
//
//   echo_responder HOSTS READY [WIRE]
//
// HOSTS has one "a.b.c.d delay_ms [n:ms ...]" line per address; a negative
// delay is a silent host. Each "n:ms" gives the n-th echo (from 1) a sender
// sends the address a delay of its own instead, negative to drop it; the
// echoes are counted by the identifier they carry, so each pinger's run to
// the address counts from 1. READY is created once the sockets are open.
// Each reply leaves its delay after the kernel received the request, from
// the address asked, with the request's identifier, sequence and data.
//
// The addresses are shared among ECHO_RESPONDER_THREADS threads (4 unless
// set), each with sockets of its own that a socket filter gives only the
// requests to its share, so that one core's worth of system calls does not
// cap the packet rate: bench/simulated.py --capacity measures what it takes.
// Requests are read and replies sent in batches of up to kBatch a call.
// ECHO_RESPONDER_CPUS (a list such as "11-14" or "3,5") pins thread i to the
// i-th CPU of the list, round the list: a benchmark keeps its pingers off
// those CPUs, so that a reply falling due never waits for a pinger's system
// call to end, nor takes a pinger's core.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <queue>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

constexpr unsigned kBatch = 64;
constexpr int64_t kTickNs = 50'000;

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

// Which thread answers an address: its value in host order, modulo the
// threads, which is what the socket filter below computes.
unsigned shareOf(uint32_t address, unsigned shares) {
    return ntohl(address) % shares;
}

// The CPUs of a list such as "11-14" or "3,5,7-8"; empty when there is
// none or it does not parse.
std::vector<int> cpuList(const char* text) {
    std::vector<int> cpus;
    std::istringstream items(text ? text : "");
    for (std::string item; std::getline(items, item, ',');) {
        int first = -1, last = -1;
        char dash = 0;
        std::istringstream range(item);
        if (!(range >> first) || first < 0 || first >= CPU_SETSIZE)
            return {};
        last = first;
        if (range >> dash &&
            (dash != '-' || !(range >> last) || last < first || last >= CPU_SETSIZE))
            return {};
        for (int cpu = first; cpu <= last; ++cpu)
            cpus.push_back(cpu);
    }
    return cpus;
}

// A thread's hosts, sockets and replies waiting for their time.
class Share {
public:
    Share(unsigned index, unsigned shares, int wire) : wire_(wire) {
        in_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        out_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW); // IP_HDRINCL
        if (in_ < 0 || out_ < 0)
            fail("raw socket");
        icmp_filter filter{~(1u << ICMP_ECHO)};
        const int on = 1;
        const int buffer = 4 << 20;
        // A raw socket reads from the IP header: the destination is at 16.
        sock_filter mine[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16),
            BPF_STMT(BPF_ALU | BPF_MOD | BPF_K, shares),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, index, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 0xffff),
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(mine)), mine};
        if (::setsockopt(in_, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) != 0 ||
            ::setsockopt(in_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
            ::setsockopt(in_, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0)
            fail("socket options");
        ::setsockopt(in_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
        ::setsockopt(out_, SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof buffer);
        for (auto& p : packets_)
            p.resize(65536);
    }

    std::unordered_map<uint32_t, Host> byAddress; // network order

    // Under a stream of requests the thread reads them a tick apart rather
    // than waiting on the socket: a sleeper on the socket is woken by every
    // request, in the sender's own system call, which costs a pinger more
    // than its send. A request's reply is timed from its arrival all the
    // same, so reading it a tick later makes it no later, unless its delay
    // is under a tick. Idle, it waits on the socket.
    void run() {
        bool streaming = false;
        for (;;) {
            sendDue();
            int64_t until = nowNs() + 1'000'000'000;
            if (!due_.empty())
                until = std::min(until, due_.top().dueNs);
            if (streaming) {
                // To the time itself rather than for a while: the time taken
                // since it was read does not make the reply later.
                until = std::min(until, nowNs() + kTickNs);
                const timespec at{static_cast<time_t>(until / 1'000'000'000),
                                  static_cast<long>(until % 1'000'000'000)};
                ::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr);
                streaming = receive() > 0;
                continue;
            }
            const int64_t left = std::max<int64_t>(0, until - nowNs());
            const timespec wait{left / 1'000'000'000, left % 1'000'000'000};
            pollfd p{in_, POLLIN, 0};
            if (::ppoll(&p, 1, &wait, nullptr) > 0)
                streaming = receive() > 0;
        }
    }

private:
    // Sends every reply that is due, a batch a call; one a call when the
    // wire is written, so that each reply's time of leaving is its own.
    void sendDue() {
        const size_t most = wire_ >= 0 ? 1 : kBatch;
        for (;;) {
            const int64_t now = nowNs();
            std::array<mmsghdr, kBatch> messages{};
            std::array<iovec, kBatch> parts{};
            std::array<sockaddr_in, kBatch> to{};
            std::vector<Reply> batch;
            while (batch.size() < most && !due_.empty() && due_.top().dueNs <= now) {
                batch.push_back(std::move(const_cast<Reply&>(due_.top())));
                due_.pop();
            }
            if (batch.empty())
                return;
            for (size_t i = 0; i < batch.size(); ++i) {
                to[i].sin_family = AF_INET;
                to[i].sin_addr.s_addr = batch[i].to;
                parts[i] = {batch[i].packet.data(), batch[i].packet.size()};
                messages[i].msg_hdr.msg_name = &to[i];
                messages[i].msg_hdr.msg_namelen = sizeof to[i];
                messages[i].msg_hdr.msg_iov = &parts[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int64_t leaving = nowNs();
            for (unsigned sent = 0; sent < batch.size();) {
                const int n = ::sendmmsg(out_, &messages[sent],
                                         static_cast<unsigned>(batch.size()) - sent, 0);
                if (n <= 0)
                    break; // a reply the kernel refuses is a lost one, as on a real path
                sent += static_cast<unsigned>(n);
            }
            if (wire_ >= 0)
                for (const Reply& reply : batch) {
                    char from[INET_ADDRSTRLEN];
                    ::inet_ntop(AF_INET, &reply.packet[12], from, sizeof from);
                    ::dprintf(wire_, "%s %zu %lld\n", from, reply.packet.size() - 28,
                              static_cast<long long>(leaving - reply.requestNs));
                }
        }
    }

    // Reads every request waiting, a batch a call, and queues its reply;
    // how many there were.
    int receive() {
        for (int read = 0;;) {
            std::array<mmsghdr, kBatch> messages{};
            std::array<iovec, kBatch> parts{};
            alignas(cmsghdr) static thread_local char control[kBatch][128];
            for (unsigned i = 0; i < kBatch; ++i) {
                parts[i] = {packets_[i].data(), packets_[i].size()};
                messages[i].msg_hdr.msg_iov = &parts[i];
                messages[i].msg_hdr.msg_iovlen = 1;
                messages[i].msg_hdr.msg_control = control[i];
                messages[i].msg_hdr.msg_controllen = sizeof control[i];
            }
            const int n = ::recvmmsg(in_, messages.data(), kBatch, MSG_DONTWAIT, nullptr);
            if (n <= 0)
                return read;
            read += n;
            const int64_t now = nowNs();
            for (int i = 0; i < n; ++i)
                take(packets_[static_cast<size_t>(i)], messages[static_cast<size_t>(i)], now);
            if (static_cast<unsigned>(n) < kBatch)
                return read;
            // A burst of requests is read in many calls: replies that fell
            // due meanwhile leave between them, not after the burst.
            sendDue();
        }
    }

    void take(const std::vector<uint8_t>& packet, mmsghdr& message, int64_t arrived) {
        msghdr& msg = message.msg_hdr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec t;
                std::memcpy(&t, CMSG_DATA(c), sizeof t);
                arrived = ns(t);
            }
        const size_t size = message.msg_len;
        if (size < 20)
            return;
        const size_t header = static_cast<size_t>(packet[0] & 0x0f) * 4;
        if (header < 20 || size < header + 8 || packet[header] != ICMP_ECHO)
            return;
        uint32_t from, asked;
        std::memcpy(&from, &packet[12], 4);
        std::memcpy(&asked, &packet[16], 4);
        const auto host = byAddress.find(asked);
        if (host == byAddress.end())
            return;
        const int64_t delay =
            host->second.next(static_cast<uint16_t>(packet[header + 4] << 8 | packet[header + 5]));
        if (delay < 0)
            return;

        // The reply: a plain IPv4 header from the address asked (the kernel
        // fills in its length, identification and checksum), then the
        // request's ICMP message turned into a reply.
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
        due_.push({arrived + delay, arrived, from, std::move(reply)});
    }

    int in_ = -1;
    int out_ = -1;
    const int wire_;
    std::array<std::vector<uint8_t>, kBatch> packets_;
    std::priority_queue<Reply, std::vector<Reply>, std::greater<>> due_;
};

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
    const char* threads = std::getenv("ECHO_RESPONDER_THREADS");
    const unsigned shares = std::clamp(threads ? std::atoi(threads) : 4, 1, 64);
    std::vector<Share> byShare;
    byShare.reserve(shares);
    for (unsigned i = 0; i < shares; ++i)
        byShare.emplace_back(i, shares, wire);

    std::ifstream hosts(argv[1]);
    for (std::string line; std::getline(hosts, line);) {
        std::istringstream fields(line);
        std::string address;
        double ms;
        in_addr a{};
        if (!(fields >> address >> ms) || ::inet_pton(AF_INET, address.c_str(), &a) != 1)
            continue;
        Host& host = byShare[shareOf(a.s_addr, shares)].byAddress[a.s_addr];
        host.delayNs = delayOf(ms);
        int echo;
        char colon;
        while (fields >> echo >> colon >> ms && colon == ':')
            host.echoDelayNs[echo] = delayOf(ms);
    }

    // Replies on time matter more than anything else on the machine; where
    // a real-time priority is not allowed, they are only less exact (and a
    // sleep then wakes within a microsecond of its time, not the default
    // 50). On a loaded machine the ordinary scheduling answered 30 to 100 of
    // 45,000 echoes over 0.5 ms late where this answered 0 to 7; its cost is
    // that a wake-up takes the core of a pinger sending on it, which the
    // reads a tick apart keep rare.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    sched_param priority{};
    priority.sched_priority = 10;
    ::sched_setscheduler(0, SCHED_FIFO, &priority); // the threads inherit it
    const char* pinned = std::getenv("ECHO_RESPONDER_CPUS");
    const std::vector<int> cpus = cpuList(pinned);
    if (pinned && *pinned && cpus.empty()) {
        std::fprintf(stderr, "echo_responder: ECHO_RESPONDER_CPUS: not a list of CPUs: %s\n",
                     pinned);
        return 2;
    }
    std::vector<std::thread> running;
    for (Share& share : byShare) {
        const int cpu = cpus.empty() ? -1 : cpus[running.size() % cpus.size()];
        running.emplace_back([&share, cpu] {
            if (cpu >= 0) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                if (::sched_setaffinity(0, sizeof one, &one) != 0)
                    fail("ECHO_RESPONDER_CPUS");
            }
            share.run();
        });
    }
    if (std::FILE* ready = std::fopen(argv[2], "w"))
        std::fclose(ready);
    else
        fail("ready file");
    for (std::thread& t : running)
        t.join();
}
