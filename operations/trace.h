#pragma once

#include "probe/probe.h"

namespace fathomer {

// Probes at one TTL that go unanswered before the trace logs that hop as
// silent and moves on, as traceroute does with its three queries per hop.
inline constexpr int kTraceAttemptsPerTtl = 3;

// The Trace command: one echo at a time with a rising TTL from 2, a hop line
// for every answer, until the host itself answers or the TTL passes 255.
// Stop ends it after the current probe. Does nothing while another
// operation runs.
void traceCommand(Probe& p);

} // namespace fathomer
