#pragma once

// The echo settings of the hidden fields, as each run reads and settles them.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace fathomer {

// The TTL setting as a ping run leaves it: 255 above 255, 2 below 2, "255"
// when it is not a number.
QString settledTtl(const QString& text);
// The TTL a settled setting gives.
uint8_t ttlOf(const QString& settled);

// The payload setting as a ping run leaves it: 32 below 32, 128 above 128,
// "32" when it is not a number.
QString settledPayloadSize(const QString& text);
// The payload a settled setting gives: that many characters of the pattern.
QByteArray payloadOf(const QString& settled);

} // namespace fathomer
