#include "probe/vb_text.h"

#include <cmath>
#include <cstdlib>

namespace fathomer {

QString plainDecimal(long long n) {
    return QString::number(n);
}

QString strForm(long long n) {
    return n < 0 ? plainDecimal(n) : QLatin1Char(' ') + plainDecimal(n);
}

QString trimBlanks(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == QLatin1Char(' '))
        ++b;
    while (e > b && text[e - 1] == QLatin1Char(' '))
        --e;
    return text.mid(b, e - b);
}

namespace {

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Length of the number at the start of `t` (sign, digits, point, exponent), 0 if none.
qsizetype numberLength(const QString& t) {
    qsizetype i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
    qsizetype digits = 0;
    while (i < t.size() && isDigit(t[i]))
        ++i, ++digits;
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < t.size() && isDigit(t[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < t.size() && (t[j] == QLatin1Char('+') || t[j] == QLatin1Char('-')))
            ++j;
        qsizetype expDigits = 0;
        while (j < t.size() && isDigit(t[j]))
            ++j, ++expDigits;
        if (expDigits > 0)
            i = j;
    }
    return i;
}

} // namespace

bool isNumeric(const QString& text) {
    const QString t = trimBlanks(text);
    const qsizetype n = numberLength(t);
    return n > 0 && n == t.size();
}

double leadingValue(const QString& text) {
    qsizetype b = 0;
    while (b < text.size() && text[b] == QLatin1Char(' '))
        ++b;
    const QString t = text.mid(b);
    const qsizetype n = numberLength(t);
    if (n == 0)
        return 0.0;
    // A number too large for a double reads as infinite, so that it is still
    // above every limit it is checked against.
    return std::strtod(t.left(n).toLatin1().constData(), nullptr);
}

long long roundHalfEven(double value) {
    // nearbyint rounds to even under the default rounding mode.
    constexpr double kLimit = 9.0e18;
    if (!(value > -kLimit))
        return static_cast<long long>(-kLimit);
    if (!(value < kLimit))
        return static_cast<long long>(kLimit);
    return static_cast<long long>(std::nearbyint(value));
}

long long meanHalfEven(long long sum, long long count) {
    long long q = sum / count;
    long long r = sum % count;
    if (r < 0) {
        r += count;
        --q;
    }
    if (2 * r > count || (2 * r == count && (q % 2 != 0)))
        ++q;
    return q;
}

} // namespace fathomer
