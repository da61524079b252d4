// On Windows a wake-up is an event. Its descriptor is the C runtime's, open
// on NUL, so that it closes with the descriptor's owner like any other; the
// event belongs to the descriptor's number, and goes when a later wake-up
// takes that number.
#include "platform/icmp/wakeup.h"

#include "platform/icmp/windows_wake_event.h"
#include "platform/system/windows_api.h"

#include <fcntl.h>
#include <io.h>

#include <map>
#include <mutex>

namespace fathomer {

namespace {

std::mutex eventsMutex;
std::map<int, HANDLE> events; // by descriptor

int eventDescriptor() {
    const int fd = ::_open("NUL", _O_RDONLY | _O_NOINHERIT);
    if (fd < 0)
        return -1;
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) {
        ::_close(fd);
        return -1;
    }
    const std::lock_guard lock(eventsMutex);
    HANDLE& slot = events[fd];
    if (slot)
        ::CloseHandle(slot); // the wake-up that had the number before
    slot = event;
    return fd;
}

} // namespace

void* wakeEvent(int fd) {
    const std::lock_guard lock(eventsMutex);
    const auto it = events.find(fd);
    return it == events.end() ? nullptr : it->second;
}

Wakeup::Wakeup() : fd_(eventDescriptor()) {}

void Wakeup::ring() {
    ::SetEvent(wakeEvent(fd_.get()));
}

void Wakeup::clear() {
    ::ResetEvent(wakeEvent(fd_.get()));
}

} // namespace fathomer
