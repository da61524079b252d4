#pragma once

// The words a script tests a host's status by. They stay the same from one
// version to the next and in every language; the message that says more
// (the resolver's reason, the ICMP status) goes beside them as the detail.

#include <array>
#include <string_view>

namespace fathomer {

enum class HostStatus {
    Measured,    // at least one echo (or handshake) answered: no word
    NoAnswer,    // every echo lost
    Refused,     // every handshake answered with a reset
    Unreachable, // every echo answered with an error (a router's, the host's)
    NotSent,     // an address that is no single host's: nothing was sent
    Unresolved,  // the name did not resolve
    NoResources, // the system had no descriptor or memory to look the name up
    NotMeasured, // no row for another reason
};

struct StatusWord {
    HostStatus status;
    std::string_view word; // empty for Measured
};

inline constexpr std::array kStatusWords{
    StatusWord{HostStatus::Measured, {}},
    StatusWord{HostStatus::NoAnswer, "no answer"},
    StatusWord{HostStatus::Refused, "refused"},
    StatusWord{HostStatus::Unreachable, "unreachable"},
    StatusWord{HostStatus::NotSent, "not sent"},
    StatusWord{HostStatus::Unresolved, "unresolved"},
    StatusWord{HostStatus::NoResources, "no resources"},
    StatusWord{HostStatus::NotMeasured, "not measured"},
};

// The word of a status; empty for a host that was measured.
std::string_view wordOf(HostStatus status);

// How a host's echoes ended, counted.
struct EchoTally {
    int answered = 0; // with success (a handshake made or refused)
    int refused = 0;  // of those, handshakes answered with a reset
    int errors = 0;   // answered with an error status
};

// The status of a host whose echoes went: Measured when any was answered
// but not every answer a reset; otherwise why none counts.
HostStatus statusOfEchoes(const EchoTally& tally);

} // namespace fathomer
