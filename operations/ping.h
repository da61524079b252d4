#pragma once

#include "probe/probe.h"

namespace fathomer {

// Measures the host named in Text1: five echoes, each logged and averaged,
// and a history row after the fifth. Opens and closes its own session,
// through the window's own resolver and echoes or through `run`'s.
void pinga(Probe& p);
void pinga(Probe& p, const RunServices& run);

// The Ping command: pinga under the busy state. Does nothing while another
// operation runs, so Enter in the host field cannot start a second one.
void pingCommand(Probe& p);

} // namespace fathomer
