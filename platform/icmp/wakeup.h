#pragma once

#include "platform/icmp/unique_fd.h"

namespace fathomer {

// A wake-up call for a thread that waits with waitReadable on fd(): any
// thread may ring it, and a ring before the wait begins is not lost.
class Wakeup {
public:
    Wakeup();
    // False when the system had no descriptor to spare for it.
    explicit operator bool() const { return static_cast<bool>(fd_); }
    // Why there is none (errno's value), when there is none.
    int error() const { return error_; }
    int fd() const { return fd_.get(); }
    void ring();
    // Takes back the rings so far, before the waiter looks at what changed.
    void clear();

private:
    UniqueFd fd_;
    int error_ = 0;
};

} // namespace fathomer
