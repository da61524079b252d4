#include "platform/tcp/tcp_echo.h"

namespace fathomer {

uint16_t portOfScheme(const QString& scheme) {
    const QString s = scheme.toLower();
    if (s == QLatin1String("http"))
        return 80;
    if (s == QLatin1String("https"))
        return 443;
    if (s == QLatin1String("ftp"))
        return 21;
    return 0;
}

} // namespace fathomer
