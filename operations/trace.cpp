#include "operations/trace.h"

#include "operations/busy.h"
#include "operations/host_session.h"
#include "probe/destination.h"
#include "probe/hop_line.h"

namespace fathomer {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The probes themselves, from TTL 2 up, with the echo handle open.
void traceRoute(Probe& p) {
    p.log(QStringLiteral("Tracing Route to ") + p.address + QLatin1Char(':') + kCrLf + kCrLf);
    // There is no route to an address that is no host's: nothing is sent.
    if (!isHostAddress(p.destination)) {
        p.reportNotSent();
        return;
    }
    p.TraceMode = true;
    p.TraceTtl = 2;
    int unanswered = 0;
    do {
        const int16_t ttl = p.TraceTtl;
        p.EchoOptions.Ttl = static_cast<uint8_t>(ttl);
        p.vbIcmpSendEcho();
        p.svc.toolkit.pumpEvents();

        // Without an answer the sender has stepped the TTL back, so that the
        // same TTL goes out again; a router that never answers (or whose
        // answers are rate-limited away) gets only so many tries.
        if (p.TraceTtl != ttl) {
            if (++unanswered == kTraceAttemptsPerTtl) {
                p.log(hopLine(ttl, QStringLiteral("*")));
                p.TraceTtl = ttl;
                unanswered = 0;
            }
        } else {
            unanswered = 0;
        }

        // The host's own answer: the address the host resolved to.
        if (p.ReplyAddress == p.address) {
            p.log(kCrLf + QStringLiteral("Route Trace has Completed") + kCrLf + kCrLf);
            break;
        }
        if (p.stopRequested)
            break;
        ++p.TraceTtl;
    } while (p.TraceTtl < 256);
    p.TraceMode = false;
}

} // namespace

void traceCommand(Probe& p) {
    if (p.busy)
        return;
    // Stop can end a long trace without quitting the program.
    busyStart(p, true);
    p.clearLog();
    // A reply from an earlier operation must not pass for the host's answer.
    p.ReplyAddress.clear();

    withResolvedHost(p, p.ownServices(), [&p] { traceRoute(p); });
    busyEnd(p);
}

} // namespace fathomer
