#pragma once

#include "probe/probe.h"

#include <functional>

namespace fathomer {

// The frame every probe of one host runs in: the socket session, the host
// name (this machine's when the field is empty), its address and an echo
// handle, each closed again before returning, all through `run`'s resolver
// and echoes. `probe` runs only once this host has an address (an echo
// without one would go to whichever host was resolved before) and an echo
// handle is open.
void withResolvedHost(Probe& p, const RunServices& run, const std::function<void()>& probe);

} // namespace fathomer
