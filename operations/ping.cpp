#include "operations/ping.h"

#include "operations/busy.h"
#include "operations/host_session.h"
#include "probe/echo_settings.h"

namespace fathomer {

namespace {

// Settles the TTL setting into 2..255 and stores it in the request options.
void applyTtlSetting(Probe& p) {
    TextField& ttl = p.f.Text2;
    if (const QString settled = settledTtl(ttl.text()); settled != ttl.text())
        ttl.setText(settled);
    p.EchoOptions.Ttl = ttlOf(ttl.text());
}

} // namespace

void pinga(Probe& p) {
    pinga(p, p.ownServices());
}

void pinga(Probe& p, const RunServices& run) {
    p.f.Text4.setText(QStringLiteral("5"));
    p.SampleCount = 0;
    p.f.Text3.setText(QString());
    p.f.Text7.setText(QString());
    p.AverageTime = 0;
    p.SampleTimes.fill(0);
    p.SampleIndex = 0;

    withResolvedHost(p, run, [&p] {
        applyTtlSetting(p);
        p.vbIcmpSendEcho();
    });
    if (p.watch.runEnded)
        p.watch.runEnded(run);
}

void pingCommand(Probe& p) {
    if (p.busy)
        return;
    busyStart(p);
    pinga(p);
    busyEnd(p);
}

} // namespace fathomer
