#pragma once

#include "operations/host_result.h"

#include <QByteArray>

#include <vector>

namespace fathomer {

// The hosts as one JSON document: an array, in the order given, of one
// object each with the host, its address, the average as the history writes
// it, the mean of the answered round trips, the echoes sent and answered, the
// loss in percent, the least, median and greatest round trip and the jitter
// in ms, one sample per echo (null
// for a lost one), the status (null for a host that answered; otherwise a
// word of status_words.h, every figure null for one that could not be
// measured), the detail (what more is known of it, or null) and the probe
// it was measured by. Ends in a line break.
QByteArray jsonText(const std::vector<HostResult>& hosts);

// A JSON document with DEL and the C1 controls escaped as well, which JSON
// may leave raw: no text in it can steer a terminal.
QByteArray terminalSafe(const QByteArray& json);

} // namespace fathomer
