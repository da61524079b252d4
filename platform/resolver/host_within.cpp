#include "platform/resolver/host_within.h"

namespace fathomer {

QString hostWithin(const QString& text) {
    // A user name or password may hold a colon, never an unescaped "@": the
    // host is after the last one.
    QString host = text.mid(text.lastIndexOf(QLatin1Char('@')) + 1);
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        return close < 0 ? host : host.mid(1, close - 1);
    }
    if (host.count(QLatin1Char(':')) == 1)
        host.truncate(host.indexOf(QLatin1Char(':')));
    return host;
}

} // namespace fathomer
