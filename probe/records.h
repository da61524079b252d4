#pragma once

// The echo records as the ICMP helper library defines them.

#include <array>
#include <cstdint>

namespace fathomer {

struct IP_OPTION_INFORMATION {
    uint8_t Ttl = 0;                     // time-to-live of the request
    uint8_t Tos = 0;                     // type of service; always 0
    uint8_t Flags = 0;                   // IP header flags; always 0
    int32_t OptionsSize = 0;             // always 0
    std::array<char, 128> OptionsData{}; // always 128 NULs
};

struct ICMP_ECHO_REPLY {
    std::array<uint8_t, 4> Address{}; // sender; Address[0] is the first dotted component
    int32_t Status = 0;               // IP status: 0 success, 11001-11050 otherwise
    int32_t RoundTripTime = 0;        // milliseconds
    int16_t DataSize = 0;             // data bytes echoed back
    int16_t Reserved = 0;             // not read
    uint32_t Data = 0;                // location of the echoed data; not read
    IP_OPTION_INFORMATION Options;    // options of the reply; not read
};

} // namespace fathomer
