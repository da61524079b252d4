#pragma once

#include "probe/probe.h"

namespace fathomer {

// Clear All: empties the history, the log and the fields; the probe
// variables are left alone.
void clearAll(Probe& p);

} // namespace fathomer
