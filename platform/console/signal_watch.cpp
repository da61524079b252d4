#include "platform/console/signal_watch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>

#include <csignal>
#include <cstdint>

namespace fathomer {

namespace {

sigset_t endSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

void SignalWatch::blockInThisProcess() {
    const sigset_t set = endSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatch::SignalWatch(std::function<void(int)> heard) : heard_(std::move(heard)) {
    const sigset_t set = endSignals();
    signals_ = UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC));
    stop_ = UniqueFd(::eventfd(0, EFD_CLOEXEC));
    if (!signals_ || !stop_) {
        signals_.reset();
        return;
    }
    thread_ = std::thread([this] { watch(); });
}

SignalWatch::~SignalWatch() {
    if (!thread_.joinable())
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
    thread_.join();
}

void SignalWatch::watch() {
    pollfd fds[] = {{signals_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            return;
        signalfd_siginfo info{};
        if (::read(signals_.get(), &info, sizeof info) != sizeof info)
            continue;
        // From now on both reach this thread, and end the program the
        // default way: a second Ctrl-C is not held up by the first.
        const sigset_t set = endSignals();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        heard_(static_cast<int>(info.ssi_signo));
        return;
    }
}

} // namespace fathomer
