#pragma once

// Text forms of numbers and the reading of numbers from text, as the echo
// settings and the result lines use them.

#include <QString>

#include <cstdint>

namespace fathomer {

// Digits with a minus sign for a negative number, nothing else.
QString plainDecimal(long long n);
// Plain decimal preceded by a blank when the number is not negative.
QString strForm(long long n);
// Leading and trailing blanks removed; other white space and NULs stay.
QString trimBlanks(const QString& text);
// Whether the text as a whole reads as a number (blanks around it allowed).
bool isNumeric(const QString& text);
// The number the text's leading characters spell, 0 if none; infinite when
// it is beyond the range of a double.
double leadingValue(const QString& text);
// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
long long roundHalfEven(double value);
// The rounded mean of `sum` over `count` (count > 0), halves to even.
long long meanHalfEven(long long sum, long long count);

} // namespace fathomer
