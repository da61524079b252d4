#pragma once

#include "probe/probe.h"

namespace fathomer {

// Measures the host named in Text1: five echoes, each logged and averaged,
// and a history row after the fifth. Opens and closes its own session.
void pinga(Probe& p);

// The Ping command: pinga under the busy state. Does nothing while another
// operation runs, so Enter in the host field cannot start a second one.
void pingCommand(Probe& p);

} // namespace fathomer
