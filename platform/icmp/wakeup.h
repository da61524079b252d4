#pragma once

#include "platform/icmp/unique_fd.h"

namespace fathomer {

// A wake-up call for a thread that waits with waitReadable on fd(): any
// thread may ring it, and a ring before the wait begins is not lost.
class Wakeup {
public:
    Wakeup();
    // One on `fd`, an eventfd; with none, a wake-up the system could not make.
    explicit Wakeup(UniqueFd fd) : fd_(std::move(fd)) {}
    // False when the system had no descriptor to spare for it.
    explicit operator bool() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.get(); }
    void ring();
    // Takes back the rings so far, before the waiter looks at what changed.
    void clear();

private:
    UniqueFd fd_;
};

} // namespace fathomer
