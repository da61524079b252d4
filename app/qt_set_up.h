#pragma once

// What every start of Qt by the program shares, with a window or without.

namespace fathomer {

// What the main window says when it cannot be shown.
inline constexpr const char* kDisplayNeeded =
    "fathomer: the window needs a display, and there is none (DISPLAY and WAYLAND_DISPLAY "
    "are not set, or the display could not be reached); fathomer --rank URL needs none\n";

// Whether the environment names a display (or a platform) for a window.
bool displayGiven();

// Qt's set-up ends the program where it cannot go on (no display, no
// platform plugin): with a message of the program's own, then `hint` if
// given, and exit status 1, instead of an abort. Without a hint, what Qt
// reports as critical is written too.
void endOnFatal(const char* hint);

} // namespace fathomer
