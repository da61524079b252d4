#include "probe/hop_line.h"

#include "probe/vb_text.h"

namespace fathomer {

QString hopLine(int ttl, const QString& who) {
    return (ttl > 10 ? QStringLiteral("  Hop # ") : QStringLiteral("  Hop # 0")) +
           plainDecimal(ttl - 1) + QStringLiteral("  ") + who + QStringLiteral("\r\n");
}

} // namespace fathomer
