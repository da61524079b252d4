#pragma once

#include "probe/probe.h"

namespace fathomer {

// The state every operation wears while it runs: the caption marked and the
// operation buttons disabled, so that only one operation runs at a time;
// Stop enabled for one it can end (`stoppable`).
void busyStart(Probe& p, bool stoppable = false);
void busyEnd(Probe& p);

} // namespace fathomer
