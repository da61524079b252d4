#pragma once

// The echo settings of the hidden fields, as each run reads and settles them.

#include "platform/icmp/echo.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

namespace fathomer {

// What a ping run sends: each echo's payload, IP options and wait for its
// answer, and how many echoes.
struct EchoSettings {
    std::string payload;
    EchoRequestOptions options;
    int echoes = 0;
    int timeoutMs = 0;

    bool operator==(const EchoSettings& other) const;
};

// A ping run's settings as the run settles them from the hidden fields: each
// brought into its range, the texts the fields are left holding, and the
// echoes they give.
struct PingSettings {
    QString ttl;         // Text2 as the run leaves it
    QString payloadSize; // Text5 as the run leaves it
    EchoSettings echo;

    bool operator==(const PingSettings& other) const = default;
};

// The echoes of a ping run.
inline constexpr int kEchoesPerRun = 5;

// The settings a ping run settles from the TTL and payload fields' texts;
// the type of service and the header flags are the request options' own, and
// the run has `echoes` echoes.
PingSettings settlePingRun(const QString& ttl, const QString& payloadSize, uint8_t tos,
                           uint8_t flags, int echoes = kEchoesPerRun);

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
