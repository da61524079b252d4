#pragma once

#include <QString>

namespace fathomer {

// A text as a message box can show it at once: whole while it is short, else
// its start and end around an ellipsis, with its length, so that a pasted
// megabyte neither freezes the box nor hides what it was.
QString abridged(const QString& text);

} // namespace fathomer
