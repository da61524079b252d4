#pragma once

#include <QString>

namespace fathomer {

// The host a host text names, as a link writes it: an IPv6 address in
// brackets without them, a leading "user@" or "user:password@" and a
// trailing ":port" dropped. A text with more than one colon outside brackets
// is an IPv6 address written bare and stays as it is; so does anything else.
// Empty when the text names no host (":8080", "user@").
QString hostWithin(const QString& text);

} // namespace fathomer
