#include "operations/ping.h"

#include "operations/busy.h"
#include "operations/host_session.h"
#include "probe/echo_settings.h"

namespace fathomer {

namespace {

// Settles the TTL and payload settings into their ranges, and stores the
// TTL in the request options; the sender reads the payload setting itself.
void applyEchoSettings(Probe& p) {
    const PingSettings settled =
        settlePingRun(p.ttlSetting, p.payloadSetting, p.EchoOptions.Tos, p.EchoOptions.Flags);
    if (settled.ttl != p.ttlSetting)
        p.settle(EchoSetting::Ttl, settled.ttl);
    if (settled.payloadSize != p.payloadSetting)
        p.settle(EchoSetting::PayloadSize, settled.payloadSize);
    p.EchoOptions.Ttl = settled.echo.options.ttl;
}

} // namespace

void pinga(Probe& p) {
    pinga(p, p.ownServices());
}

void pinga(Probe& p, const RunServices& run) {
    p.settle(EchoSetting::Echoes, QString::number(p.echoesPerRun));
    p.SampleCount = 0;
    p.clearLog();
    p.showAverage(QString());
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
