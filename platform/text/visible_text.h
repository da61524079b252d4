#pragma once

#include <QString>

namespace fathomer {

// `text` with every control character (C0, DEL and C1) written as an escape,
// "\x1b" for ESC: a host from a web page can hold anything, and where it is
// shown, copied or written it must stay one line that cannot steer a
// terminal or cut the text short. With `keepLayout`, line breaks ("\n")
// and tabs stay as they are, for the program's own explanations.
QString visibleText(const QString& text, bool keepLayout = false);

// Whether `c` is one of the control characters visibleText escapes.
inline bool isControlCharacter(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u < 0xa0);
}

// Whether `text` holds one.
bool holdsControlCharacter(const QString& text);

} // namespace fathomer
