#include "probe/echo_settings.h"

#include "probe/probe.h"
#include "probe/vb_text.h"

namespace fathomer {

bool EchoSettings::operator==(const EchoSettings& other) const {
    return payload == other.payload && options.ttl == other.options.ttl &&
           options.tos == other.options.tos && options.flags == other.options.flags &&
           echoes == other.echoes && timeoutMs == other.timeoutMs;
}

PingSettings settlePingRun(const QString& ttl, const QString& payloadSize, uint8_t tos,
                           uint8_t flags, int echoes) {
    PingSettings s{settledTtl(ttl), settledPayloadSize(payloadSize), {}};
    s.echo.payload = payloadOf(s.payloadSize).toStdString();
    s.echo.options = {ttlOf(s.ttl), tos, flags};
    s.echo.echoes = echoes;
    s.echo.timeoutMs = kEchoTimeoutMs;
    return s;
}

QString settledTtl(const QString& text) {
    if (!isNumeric(text))
        return QStringLiteral("255");
    QString t = text;
    if (leadingValue(t) > 255)
        t = QStringLiteral("255");
    if (leadingValue(t) < 2)
        t = QStringLiteral("2");
    return t;
}

uint8_t ttlOf(const QString& settled) {
    return static_cast<uint8_t>(roundHalfEven(leadingValue(trimBlanks(settled))));
}

QString settledPayloadSize(const QString& text) {
    if (!isNumeric(text))
        return QStringLiteral("32");
    QString t = text;
    if (leadingValue(t) < 32)
        t = QStringLiteral("32");
    if (leadingValue(t) > 128)
        t = QStringLiteral("128");
    return t;
}

QByteArray payloadOf(const QString& settled) {
    return QByteArray(kEchoPattern).left(roundHalfEven(leadingValue(settled)));
}

} // namespace fathomer
