#pragma once

// Trace without a window: the route the window's Trace finds, written for
// a script.

#include "operations/rank.h"

#include <cstdio>

namespace fathomer {

// How a trace run ended, as its exit status.
inline constexpr int kTraceReached = 0; // the host itself answered
inline constexpr int kTraceNotReached =
    1; // it did not, or could not be traced (why on the console)

struct TraceServices {
    ConsoleToolkit& console;
    SocketService& sockets;
    EchoService& echo;
};

// Traces the route to `host` as the Trace command does and writes its hops
// to `out` as text or JSON (trace_report.h). Messages go to the console.
int traceToConsole(const QString& host, RankFormat format, const TraceServices& services,
                   std::FILE* out);

} // namespace fathomer
