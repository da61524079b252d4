#pragma once

// A route trace as a script reads it: each hop the window's Trace lists,
// with the round trip of each probe it sent there.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace fathomer {

struct TraceHop {
    int hop = 0;     // as the window numbers it: the probe's TTL less one
    QString address; // who answered; empty when nobody did
    // Each probe sent at this hop, in order: the round trip in ms to the
    // microsecond, or nothing for one unanswered.
    std::vector<std::optional<double>> samples;
};

struct TraceRoute {
    QString host;    // as given
    QString address; // where the probes went
    std::vector<TraceHop> hops;
    bool reached = false; // the host itself answered
};

// One hop a line: its number, a tab, who answered, a tab, the round trip in
// ms with three decimals; "*" for the address and the round trip of a hop
// nobody answered.
QByteArray traceText(const TraceRoute& route);

// One JSON document: the host, its address, whether it was reached and the
// hops, each with its number, address (null when nobody answered), round
// trip (null likewise) and samples.
QByteArray traceJson(const TraceRoute& route);

} // namespace fathomer
