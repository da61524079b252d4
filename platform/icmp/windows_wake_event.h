#pragma once

namespace fathomer {

// The event of the wake-up open on descriptor `fd` (windows_wakeup.cpp), or null.
void* wakeEvent(int fd);

} // namespace fathomer
