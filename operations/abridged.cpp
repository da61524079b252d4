#include "operations/abridged.h"

namespace fathomer {

namespace {
// Longer than any address a user types or a page links to.
constexpr qsizetype kLongestWhole = 300;
constexpr qsizetype kStart = 200;
constexpr qsizetype kEnd = 60;
} // namespace

QString abridged(const QString& text) {
    if (text.size() <= kLongestWhole)
        return text;
    return text.left(kStart) + QStringLiteral(" \u2026 ") + text.right(kEnd) +
           QStringLiteral(" (%1 characters)").arg(text.size());
}

} // namespace fathomer
