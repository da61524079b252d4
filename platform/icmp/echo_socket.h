#pragma once

#include "platform/icmp/echo.h"
#include "platform/icmp/icmp_decode.h"
#include "platform/icmp/icmp_socket.h"

#include <QString>

#include <time.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fathomer {

// An ICMP socket set up for echoes, of either kind: the identifier its
// requests carry, the request options last set on it, and the reading of
// what arrives, with the kernel's receive time. What is read is decoded
// against a request by the rules of icmp_decode.h, whichever the kind.
class EchoSocket {
public:
    // Opens and sets up a socket, or says why not in `whyNot`.
    static std::optional<EchoSocket> open(IcmpSocketKind kind, QString& whyNot);

    int fd() const { return socket_.fd.get(); }
    IcmpSocketKind kind() const { return socket_.kind; }
    // On a datagram socket the kernel's choice; on a raw one a random one.
    uint16_t identifier() const { return identifier_; }

    // Sets the options for the requests that follow, where they differ.
    bool applyOptions(const EchoRequestOptions& options);
    bool send(std::span<const uint8_t> request, uint32_t destination);

    // One message read, valid until the next read.
    struct Message {
        std::span<const uint8_t> bytes;
        // From the normal queue the sender; from the error queue where the
        // request the error is about went.
        icmp::Address address{};
        std::span<const uint8_t> extendedError; // the error queue's IP_RECVERR data
        timespec stamp{};                       // when the kernel received it (CLOCK_REALTIME)
        bool errorQueue = false;
    };
    enum class ReadResult { Nothing, Message, Failed };
    // Reads one message without waiting, from the error queue or the normal one.
    ReadResult read(bool errorQueue, Message& out);
    // Reads what the queue holds, `most` messages at the most, and hands each
    // to `take` until it returns true; returns whether it did. A failed read
    // hands over one pending socket error and is passed over; a second in a
    // row means trouble and ends the batch.
    template <class Take> bool readEach(bool errorQueue, int most, Take take) {
        int failed = 0;
        for (int reads = 0; reads < most && failed < 2; ++reads) {
            Message m;
            const ReadResult r = read(errorQueue, m);
            if (r == ReadResult::Nothing)
                return false;
            if (r == ReadResult::Failed) {
                ++failed;
                continue;
            }
            failed = 0;
            if (take(static_cast<const Message&>(m)))
                return true;
        }
        return false;
    }

    // What a message read here is to the request `expected`.
    icmp::Outcome decode(const Message& message, const icmp::Expected& expected) const;
    // Which request it names, to find `expected` by.
    std::optional<icmp::RequestKey> key(const Message& message) const;

private:
    EchoSocket(IcmpSocket socket, uint16_t identifier);

    IcmpSocket socket_;
    uint16_t identifier_;
    // The options as last set on the socket (-2: never set).
    int ttl_ = -2;
    int tos_ = -2;
    int pmtuDiscovery_ = -2;
    std::vector<uint8_t> buffer_;
    std::vector<char> control_;
};

} // namespace fathomer
