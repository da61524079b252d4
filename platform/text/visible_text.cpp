#include "platform/text/visible_text.h"

#include <algorithm>

namespace fathomer {

QString visibleText(const QString& text, bool keepLayout) {
    if (!holdsControlCharacter(text))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        const bool layout = c == QLatin1Char('\n') || c == QLatin1Char('\t');
        if (isControlCharacter(c) && !(keepLayout && layout))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

bool holdsControlCharacter(const QString& text) {
    return std::any_of(text.begin(), text.end(), isControlCharacter);
}

} // namespace fathomer
