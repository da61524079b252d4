#include "operations/ping.h"

#include "operations/busy.h"
#include "operations/host_session.h"
#include "probe/echo_settings.h"

namespace fathomer {

namespace {

// Settles the TTL and payload settings into their ranges, and stores the
// TTL in the request options; the sender reads the payload from its field.
void applyEchoSettings(Probe& p) {
    const PingSettings settled =
        settlePingRun(p.f.Text2.text(), p.f.Text5.text(), p.EchoOptions.Tos, p.EchoOptions.Flags);
    if (settled.ttl != p.f.Text2.text())
        p.f.Text2.setText(settled.ttl);
    if (settled.payloadSize != p.f.Text5.text())
        p.f.Text5.setText(settled.payloadSize);
    p.EchoOptions.Ttl = settled.echo.options.ttl;
}

} // namespace

void pinga(Probe& p) {
    pinga(p, p.ownServices());
}

void pinga(Probe& p, const RunServices& run) {
    p.f.Text4.setText(QString::number(kEchoesPerRun));
    p.SampleCount = 0;
    p.f.Text3.setText(QString());
    p.f.Text7.setText(QString());
    p.AverageTime = 0;
    p.SampleTimes.fill(0);
    p.SampleIndex = 0;

    withResolvedHost(p, run, [&p] {
        applyEchoSettings(p);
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
