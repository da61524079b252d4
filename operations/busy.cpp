#include "operations/busy.h"

namespace fathomer {

void busyStart(Probe& p, bool stoppable) {
    p.sink.busyChanged(true, stoppable);
    p.busy = true;
    p.stopRequested = false;
    p.toldNoIpv6Echo = false;
}

void busyEnd(Probe& p) {
    p.sink.busyChanged(false, false);
    p.busy = false;
}

} // namespace fathomer
