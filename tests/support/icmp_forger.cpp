#include "support/icmp_forger.h"

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace testnet {

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr size_t kBatch = 64;

struct Request {
    in_addr requester{};   // who sent it
    in_addr destination{}; // the address it was sent to, in this namespace
    uint16_t identifier = 0;
    uint16_t sequence = 0;
    Bytes payload;
};

uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

uint16_t internetChecksum(std::span<const uint8_t> b) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        sum += be16(&b[i]);
    if (b.size() % 2)
        sum += static_cast<uint32_t>(b.back() << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// An echo request as a raw socket reads it: the IPv4 header, then the message.
std::optional<Request> requestIn(std::span<const uint8_t> p) {
    if (p.size() < 28 || p[0] >> 4 != 4 || p[9] != IPPROTO_ICMP)
        return std::nullopt;
    const size_t ihl = static_cast<size_t>(p[0] & 0x0f) * 4;
    if (ihl < 20 || p.size() < ihl + 8 || p[ihl] != ICMP_ECHO)
        return std::nullopt;
    Request r;
    std::memcpy(&r.requester, &p[12], 4);
    std::memcpy(&r.destination, &p[16], 4);
    r.identifier = be16(&p[ihl + 4]);
    r.sequence = be16(&p[ihl + 6]);
    r.payload.assign(p.begin() + static_cast<long>(ihl) + 8, p.end());
    return r;
}

// A whole IPv4 packet carrying an echo reply; the kernel fills in the IP
// header's checksum and identification.
Bytes replyPacket(in_addr from, in_addr to, uint16_t identifier, uint16_t sequence,
                  std::span<const uint8_t> data) {
    Bytes p(20 + 8 + data.size());
    p[0] = 0x45;
    put16(&p[2], static_cast<uint16_t>(p.size()));
    p[8] = 64;
    p[9] = IPPROTO_ICMP;
    std::memcpy(&p[12], &from, 4);
    std::memcpy(&p[16], &to, 4);
    uint8_t* icmp = &p[20];
    icmp[0] = ICMP_ECHOREPLY;
    put16(&icmp[4], identifier);
    put16(&icmp[6], sequence);
    std::memcpy(&icmp[8], data.data(), data.size());
    put16(&icmp[2], internetChecksum({icmp, 8 + data.size()}));
    return p;
}

in_addr plus(in_addr a, uint32_t n) {
    a.s_addr = htonl(ntohl(a.s_addr) + n);
    return a;
}

// One round of junk about `q`, each packet a near miss of its reply.
std::vector<Bytes> junkFor(const Request& q, in_addr elsewhere) {
    std::vector<Bytes> out;
    Bytes otherData = q.payload;
    if (otherData.empty())
        otherData.push_back('x');
    else
        otherData.back() ^= 0x20;
    for (uint32_t i = 0; i < kBatch; ++i) {
        switch (i % 4) {
        case 0: // another sequence
            out.push_back(replyPacket(q.destination, q.requester, q.identifier,
                                      static_cast<uint16_t>(q.sequence + 1 + i), q.payload));
            break;
        case 1: // other data
            out.push_back(
                replyPacket(q.destination, q.requester, q.identifier, q.sequence, otherData));
            break;
        case 2: // the very reply, from elsewhere
            out.push_back(replyPacket(plus(elsewhere, i % 8), q.requester, q.identifier, q.sequence,
                                      q.payload));
            break;
        default: // another pinger's, from anyone
            out.push_back(replyPacket(plus(elsewhere, 100 + i), q.requester,
                                      static_cast<uint16_t>(q.identifier ^ (i + 1)), q.sequence,
                                      q.payload));
            break;
        }
    }
    return out;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

IcmpForger::IcmpForger(const NetNs& ns, Mode mode, const std::string& elsewhere, Limits limits)
    : mode_(mode), elsewhere_(elsewhere), limits_(limits) {
    std::promise<void> listening;
    std::future<void> ready = listening.get_future();
    thread_ = std::thread([this, &ns, &listening] { run(ns, listening); });
    ready.wait();
    if (const std::string why = failure(); !why.empty()) {
        thread_.join();
        throw std::runtime_error("ICMP forger: " + why);
    }
}

IcmpForger::~IcmpForger() {
    stop();
    if (thread_.joinable())
        thread_.join();
}

void IcmpForger::stop() {
    stop_ = true;
}

std::string IcmpForger::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void IcmpForger::fail(const std::string& why) {
    std::lock_guard lock(mutex_);
    failure_ = why + ": " + std::strerror(errno);
}

void IcmpForger::run(const NetNs& ns, std::promise<void>& listening) {
    const auto started = Clock::now();
    std::optional<Enter> inside;
    std::optional<Fd> in, out;
    in_addr elsewhere{};
    try {
        inside.emplace(ns);
        in.emplace(::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP));
        // IPPROTO_RAW: the header is ours, with whatever source it names.
        out.emplace(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW));
        icmp_filter onlyRequests{~(1u << ICMP_ECHO)};
        if (in->get() < 0 || out->get() < 0 ||
            ::setsockopt(in->get(), SOL_RAW, ICMP_FILTER, &onlyRequests, sizeof onlyRequests) != 0)
            fail("cannot open raw sockets");
        else if (::inet_pton(AF_INET, elsewhere_.c_str(), &elsewhere) != 1)
            fail("not an address: " + elsewhere_);
    } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        failure_ = e.what();
    }
    const bool ok = failure().empty();
    listening.set_value();
    if (!ok)
        return;

    std::array<uint8_t, 65536> buffer;
    std::optional<Request> latest;
    std::vector<Bytes> junk;
    const auto takeRequests = [&] {
        bool any = false;
        for (;;) {
            const ssize_t n = ::recv(in->get(), buffer.data(), buffer.size(), 0);
            if (n < 0)
                return any;
            if (auto q = requestIn({buffer.data(), static_cast<size_t>(n)})) {
                ++requests_;
                latest = std::move(q);
                any = true;
                if (mode_ == Mode::FromElsewhere) {
                    const Bytes p = replyPacket(elsewhere, latest->requester, latest->identifier,
                                                latest->sequence, latest->payload);
                    sockaddr_in to{AF_INET, 0, latest->requester, {}};
                    if (::sendto(out->get(), p.data(), p.size(), 0,
                                 reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0)
                        ++sent_;
                }
            }
        }
    };
    const auto deadline = started + limits_.time;
    while (!stop_ && Clock::now() < deadline && sent_ < limits_.packets) {
        if (mode_ == Mode::Flood && latest) {
            if (takeRequests() || junk.empty())
                junk = junkFor(*latest, elsewhere);
            sockaddr_in to{AF_INET, 0, latest->requester, {}};
            std::array<iovec, kBatch> iov;
            std::array<mmsghdr, kBatch> msgs{};
            for (size_t i = 0; i < kBatch; ++i) {
                iov[i] = {junk[i].data(), junk[i].size()};
                msgs[i].msg_hdr.msg_name = &to;
                msgs[i].msg_hdr.msg_namelen = sizeof to;
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = ::sendmmsg(out->get(), msgs.data(), kBatch, 0);
            if (n > 0)
                sent_ += n;
            else if (errno == ENOBUFS || errno == EAGAIN || errno == EINTR)
                ::sched_yield();
            else {
                fail("cannot send");
                break;
            }
            flooding_ = true;
            continue;
        }
        pollfd p{in->get(), POLLIN, 0};
        ::poll(&p, 1, 20);
        takeRequests();
    }
    flooding_ = false;
}

} // namespace testnet
