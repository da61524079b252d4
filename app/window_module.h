#pragma once

namespace fathomer {

// The name of the window module's entry, which runs the window the command
// line asks for: int fathomer_window_main(int argc, char* argv[]).
inline constexpr const char* kWindowEntry = "fathomer_window_main";

// Opens the window the command line asks for and runs it until it closes;
// the exit status. On Linux the windows are a module loaded now, so that a
// run without a window never maps the widget libraries; `argv` is main's.
int openWindows(int argc, char* argv[]);

} // namespace fathomer
