#pragma once

#include "platform/icmp/echo.h"
#include "platform/icmp/icmp_decode.h"
#include "platform/icmp/icmp_socket.h"
#include "platform/net/ip_address.h"

#include <QString>

#include <time.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fathomer {

// An ICMP socket set up for echoes, of either kind and either family: the
// identifier its requests carry, the request options last set on it, and the
// reading of what arrives, with the kernel's receive time. What is read is
// decoded against a request by the rules of icmp_decode.h (IPv4) or
// icmp6_decode.h (IPv6), whichever the kind.
class EchoSocket {
public:
    // Opens and sets up a socket, or says why not in `whyNot`.
    static std::optional<EchoSocket> open(IcmpSocketKind kind, QString& whyNot,
                                          AddressFamily family = AddressFamily::V4);

    int fd() const { return socket_.fd.get(); }
    IcmpSocketKind kind() const { return socket_.kind; }
    AddressFamily family() const { return socket_.family; }
    // On a datagram socket the kernel's choice; on a raw one a random one.
    uint16_t identifier() const { return identifier_; }

    // Sets the options for the requests that follow, where they differ.
    // The TTL is IPv6's hop limit, the type of service its traffic class.
    bool applyOptions(const EchoRequestOptions& options);
    // An echo request of this socket's family, with the identifier given.
    std::vector<uint8_t> request(uint16_t sequence, std::span<const uint8_t> payload) const;
    // Sends to an address of the socket's family; false for any other.
    bool send(std::span<const uint8_t> request, const IpAddress& destination);

    // One message read, valid until the next read.
    struct Message {
        std::span<const uint8_t> bytes;
        // From the normal queue the sender; from the error queue where the
        // request the error is about went.
        IpAddress address;
        std::span<const uint8_t> extendedError; // the error queue's IP(V6)_RECVERR data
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

    // The request an answer has to belong to.
    struct Expected {
        IpAddress destination;
        uint16_t identifier = 0;
        uint16_t sequence = 0;
        std::span<const uint8_t> payload;
    };
    // What a message read here is to that request.
    struct Outcome {
        icmp::Verdict verdict = icmp::Verdict::NotOurs;
        int32_t status = 0; // ipstatus code of a Reply or an Error
        IpAddress from;     // who sent the reply or the error
        int dataSize = 0;   // data bytes echoed back by a Reply
    };
    Outcome decode(const Message& message, const Expected& expected) const;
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
