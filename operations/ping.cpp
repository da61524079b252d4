#include "operations/ping.h"

#include "operations/busy.h"
#include "operations/host_session.h"
#include "probe/vb_text.h"

namespace fathomer {

namespace {

// Settles the TTL setting into 2..255 and stores it in the request options.
void applyTtlSetting(Probe& p) {
    TextField& ttl = p.f.Text2;
    if (isNumeric(ttl.text())) {
        if (leadingValue(ttl.text()) > 255)
            ttl.setText(QStringLiteral("255"));
        if (leadingValue(ttl.text()) < 2)
            ttl.setText(QStringLiteral("2"));
    } else {
        ttl.setText(QStringLiteral("255"));
    }
    p.EchoOptions.Ttl = static_cast<uint8_t>(roundHalfEven(leadingValue(trimBlanks(ttl.text()))));
}

} // namespace

void pinga(Probe& p) {
    p.f.Text4.setText(QStringLiteral("5"));
    p.SampleCount = 0;
    p.f.Text3.setText(QString());
    p.f.Text7.setText(QString());
    p.AverageTime = 0;
    p.SampleTimes.fill(0);
    p.SampleIndex = 0;

    withResolvedHost(p, [&p] {
        applyTtlSetting(p);
        p.vbIcmpSendEcho();
    });
}

void pingCommand(Probe& p) {
    if (p.busy)
        return;
    busyStart(p);
    pinga(p);
    busyEnd(p);
}

} // namespace fathomer
