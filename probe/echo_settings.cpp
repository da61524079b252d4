#include "probe/echo_settings.h"

#include "probe/probe.h"
#include "probe/vb_text.h"

namespace fathomer {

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
