#pragma once

#include "probe/probe.h"

namespace fathomer {

// The state every operation wears while it runs: the caption marked and the
// operation buttons disabled, so that only one operation runs at a time.
void busyStart(Probe& p);
void busyEnd(Probe& p);

} // namespace fathomer
