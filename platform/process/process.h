#pragma once

#include <cstdio>
#include <functional>

namespace fathomer {

// Gives the program standard streams: on Linux /dev/null on any that was
// closed, so that no socket or file the program opens takes its number; on
// Windows the console of the program that started this one, where the
// streams were not handed over otherwise (a window program has none of its
// own). Returns whether standard output is open.
bool openStandardStreams();

// Whether `stream` writes to a terminal or console window.
bool isTerminal(std::FILE* stream);

// Calls `interrupted` on the event loop's thread when the user asks the
// program to end (Ctrl-C, a request to end); a second such request ends the
// program at once, the system's way. Call with a QCoreApplication running.
void onInterrupt(std::function<void()> interrupted);

// Keeps Ctrl-C and requests to end away from every thread started after
// this one call, for onInterruptFromAnyThread to hear: call it before any
// thread starts.
void holdInterrupts();

// Calls `interrupted` on a thread of its own when the user asks the program
// to end, so that it is heard whatever the event loop's thread is doing (a
// walk that never waits, a list read from a pipe that stays open); a second
// request ends the program at once, the system's way.
void onInterruptFromAnyThread(std::function<void()> interrupted);

} // namespace fathomer
