#pragma once

namespace fathomer {

// Opens the window the command line asks for, the main window or the Watch
// window, and runs it until it closes; the exit status. `argv` is main's.
int runWindows(int argc, char* argv[]);

} // namespace fathomer
