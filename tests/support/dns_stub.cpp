#include "support/dns_stub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace testnet {

namespace {

constexpr size_t kHeaderSize = 12;
constexpr uint8_t kNxDomain = 3;

// The question's name, and where the question ends; false for a message
// that is not a plain query.
bool readQuestion(const uint8_t* m, size_t size, std::string& name, size_t& end) {
    if (size < kHeaderSize || (m[2] & 0x80) != 0 || ((m[4] << 8) | m[5]) != 1)
        return false;
    size_t i = kHeaderSize;
    name.clear();
    while (i < size && m[i] != 0) {
        const size_t length = m[i];
        if (length > 63 || i + 1 + length > size)
            return false;
        if (!name.empty())
            name += '.';
        name.append(reinterpret_cast<const char*>(m + i + 1), length);
        i += 1 + length;
    }
    end = i + 1 + 4; // the root label, then type and class
    return end <= size;
}

} // namespace

LoopbackDns::LoopbackDns(bool answers) : answers_(answers) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(53);
    if (socket_ < 0 || stop_ < 0 ||
        ::bind(socket_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        if (socket_ >= 0)
            ::close(socket_);
        if (stop_ >= 0)
            ::close(stop_);
        throw std::runtime_error("cannot serve DNS on 127.0.0.1:53");
    }
    thread_ = std::thread([this] { serve(); });
}

LoopbackDns::~LoopbackDns() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(socket_);
    ::close(stop_);
}

std::vector<std::string> LoopbackDns::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(names_, {});
}

std::vector<std::string> LoopbackDns::takeWaiting(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    asked_.wait_for(lock, patience, [this] { return !names_.empty(); });
    return std::exchange(names_, {});
}

void LoopbackDns::serve() {
    uint8_t m[4096];
    for (;;) {
        pollfd p[2] = {{socket_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN))
            return;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            ::recvfrom(socket_, m, sizeof m, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        std::string name;
        size_t end = 0;
        if (n <= 0 || !readQuestion(m, static_cast<size_t>(n), name, end))
            continue;
        {
            std::lock_guard lock(mutex_);
            names_.push_back(name);
        }
        asked_.notify_all();
        if (!answers_)
            continue;
        // The query's own header and question, turned into the answer that
        // the name does not exist.
        m[2] = static_cast<uint8_t>(0x80 | (m[2] & 0x79)); // response; opcode and RD kept
        m[3] = 0x80 | kNxDomain;                           // recursion available
        for (size_t i = 6; i < kHeaderSize; ++i)
            m[i] = 0; // no answer, authority or additional records
        ::sendto(socket_, m, end, 0, reinterpret_cast<const sockaddr*>(&from), fromLength);
    }
}

} // namespace testnet
