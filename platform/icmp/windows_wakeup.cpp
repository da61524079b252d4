// On Windows a wake-up is an event; its descriptor is the C runtime's for
// the event's handle, so that it closes with the descriptor and any thread
// can find the event from it.
#include "platform/icmp/wakeup.h"

#include "platform/system/windows_api.h"

#include <io.h>

namespace fathomer {

namespace {

int eventDescriptor() {
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return -1;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(event), 0);
    if (fd < 0)
        ::CloseHandle(event);
    return fd;
}

HANDLE eventOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

} // namespace

Wakeup::Wakeup() : fd_(eventDescriptor()) {}

void Wakeup::ring() {
    ::SetEvent(eventOf(fd_.get()));
}

void Wakeup::clear() {
    ::ResetEvent(eventOf(fd_.get()));
}

} // namespace fathomer
