#pragma once

// Reading what an ICMP socket received: is it the answer to our request, an
// error report about it, or something else? Pure functions over bytes from
// the network, so they can be tested and fuzzed apart from any socket. They
// never read past the spans they are given.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace fathomer::icmp {

using Address = std::array<uint8_t, 4>; // address[0] is the first dotted component

// The request an answer has to belong to.
struct Expected {
    uint32_t destination = 0; // network byte order, as sent
    uint16_t identifier = 0;
    uint16_t sequence = 0;
    std::span<const uint8_t> payload;
};

enum class Verdict {
    NotOurs,    // another program's, an earlier request's, damaged, or no answer at all
    Reply,      // the echo reply to this request
    Error,      // an ICMP error message quoting this request
    LocalError, // the local stack reports that it could not send
};

struct Outcome {
    Verdict verdict = Verdict::NotOurs;
    int32_t status = 0; // ipstatus code of a Reply or an Error
    Address from{};     // who sent the reply or the error
    int dataSize = 0;   // data bytes echoed back by a Reply
};

// The ipstatus code for an ICMP error message of this type and code.
int32_t statusForError(uint8_t type, uint8_t code);

// Whether `message`, an ICMP message sent by `from`, is the echo reply to the
// request `expected`: it comes from the address the request went to and
// carries its identifier, sequence and the very payload. Every reader of
// replies goes by this one rule, whichever socket it reads. (Errors about a
// request come from routers, so they are matched by what they quote.)
bool answers(std::span<const uint8_t> message, Address from, const Expected& expected);

// Which request a message is about, by the identifier and sequence it
// carries (an echo reply) or quotes (an error): what a reader with many
// requests out looks its request up by, before it decodes the message
// against that request with the functions below. Nothing when the message
// names no request; a key found is no verdict, the decoder's check is.
struct RequestKey {
    uint16_t identifier = 0;
    uint16_t sequence = 0;
};
// For what a raw socket reads.
std::optional<RequestKey> rawPacketKey(std::span<const uint8_t> packet);
// For a message of a datagram socket's normal queue (an echo reply) or its
// error queue (the request quoted).
std::optional<RequestKey> datagramKey(std::span<const uint8_t> message, bool errorQueue);

// What a raw ICMP socket reads: the IPv4 header, then the ICMP message.
Outcome decodeRawPacket(std::span<const uint8_t> packet, const Expected& expected);

// What a datagram ICMP socket reads from its normal queue: the ICMP message
// alone, already checked by the kernel, sent by `from`.
Outcome decodeDatagram(std::span<const uint8_t> message, Address from, const Expected& expected);

// A message from a datagram socket's error queue. `extendedError` is the
// IP_RECVERR control data (struct sock_extended_err, then the offender's
// address); `quoted` is what was read with it: the ICMP header of the request
// the error is about and as much of its data as the error quoted, and
// `quotedDestination` where that request went (the address read with it).
Outcome decodeErrorQueue(std::span<const uint8_t> extendedError, Address quotedDestination,
                         std::span<const uint8_t> quoted, const Expected& expected);

} // namespace fathomer::icmp
