#pragma once

#include "platform/icmp/ip_status.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace fathomer {

// The IP options of one request: what the platform reads of the options record.
struct EchoRequestOptions {
    uint8_t ttl = 0;
    uint8_t tos = 0;
    uint8_t flags = 0;
};

// What the platform reports of an answer.
struct EchoAnswer {
    std::array<uint8_t, 4> address{}; // sender; address[0] is the first dotted component
    int32_t status = 0;               // ipstatus code
    int32_t roundTripTime = 0;        // whole milliseconds
    int16_t dataSize = 0;             // data bytes echoed back
};

// An open echo handle. Closing is the destructor.
class EchoHandle {
public:
    virtual ~EchoHandle() = default;
    // Sends one echo request to `destination` (network byte order) and waits
    // up to `timeoutMs` for the answer to this very request, keeping the
    // window's events flowing meanwhile. Returns the number of answers: 1 with
    // `answer` filled, or 0 on timeout or a failed send.
    virtual int sendEcho(uint32_t destination, std::string_view payload,
                         const EchoRequestOptions& options, EchoAnswer& answer, int timeoutMs) = 0;
};

class EchoService {
public:
    virtual ~EchoService() = default;
    // Opens a handle, or returns null and says why in `whyNot` (the cause
    // and what the user can do about it).
    virtual std::unique_ptr<EchoHandle> open(QString& whyNot) = 0;
};

} // namespace fathomer
