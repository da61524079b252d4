#pragma once

#include <QString>

namespace fathomer {

// One line of a route trace: the hop number (the probe's TTL less one, at
// least two digits) and who answered, with its CR LF end.
QString hopLine(int ttl, const QString& who);

} // namespace fathomer
