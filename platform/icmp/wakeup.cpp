#include "platform/icmp/wakeup.h"

#include <sys/eventfd.h>

#include <cstdint>

namespace fathomer {

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void Wakeup::ring() {
    const uint64_t one = 1;
    // The counter only fails to take it when full, and then it rings already.
    [[maybe_unused]] const auto n = ::write(fd_.get(), &one, sizeof one);
}

void Wakeup::clear() {
    uint64_t count;
    [[maybe_unused]] const auto n = ::read(fd_.get(), &count, sizeof count);
}

} // namespace fathomer
