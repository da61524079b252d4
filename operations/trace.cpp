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
    p.f.Text3.append(QStringLiteral("Tracing Route to ") + p.f.Label3.text() + QLatin1Char(':') +
                     kCrLf + kCrLf);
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
                p.f.Text3.append(hopLine(ttl, QStringLiteral("*")));
                p.TraceTtl = ttl;
                unanswered = 0;
            }
        } else {
            unanswered = 0;
        }

        if (p.ReplyAddress == p.f.Label3.text()) {
            p.f.Text3.append(kCrLf + QStringLiteral("Route Trace has Completed") + kCrLf + kCrLf);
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
    busyStart(p);
    // Stop can end a long trace without quitting the program.
    p.f.Command6.setEnabled(true);
    p.f.Text3.setText(QString());
    // A reply from an earlier operation must not pass for the host's answer.
    p.ReplyAddress.clear();

    withResolvedHost(p, p.ownServices(), [&p] { traceRoute(p); });
    busyEnd(p);
}

} // namespace fathomer
