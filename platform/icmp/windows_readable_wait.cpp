// On Windows what is waited for is a wake-up's event (windows_wakeup.cpp),
// named by its descriptor: "readable" is "signalled". On the window's thread
// the event is waited for on a thread of its own while the window's events
// flow (Wine's thread-pool waits, which QWinEventNotifier uses, do not stand
// many short waits); `drain` always runs on the caller's thread.
#include "platform/icmp/readable_wait.h"

#include "platform/icmp/windows_wake_event.h"
#include "platform/system/windows_api.h"
#include "platform/threads/off_window_thread.h"

#include <algorithm>

namespace fathomer {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds left, rounded up so the wait never ends early.
DWORD msUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    return static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

bool waitSignalled(int fd, Clock::time_point deadline, const std::function<bool()>& drain) {
    HANDLE event = static_cast<HANDLE>(wakeEvent(fd));
    for (;;) {
        const DWORD left = msUntil(deadline);
        if (left == 0)
            return false;
        const bool signalled =
            offWindowThread([&] { return ::WaitForSingleObject(event, left) == WAIT_OBJECT_0; });
        if (signalled && drain())
            return true;
    }
}

} // namespace

bool waitReadable(int fd, Clock::time_point deadline, const std::function<bool()>& drain) {
    if (drain())
        return true;
    return waitSignalled(fd, deadline, drain);
}

bool waitReadable(int fd, Clock::time_point deadline, std::chrono::microseconds quiet,
                  const std::function<bool()>& drain) {
    // The quiet part of the wait needs no thread: the window's events wait.
    if (drain())
        return true;
    HANDLE event = static_cast<HANDLE>(wakeEvent(fd));
    const auto quietEnd = std::min(deadline, Clock::now() + quiet);
    while (const DWORD left = msUntil(quietEnd))
        if (::WaitForSingleObject(event, left) == WAIT_OBJECT_0 && drain())
            return true;
    return waitSignalled(fd, deadline, drain);
}

} // namespace fathomer
