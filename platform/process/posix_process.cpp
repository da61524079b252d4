#include "platform/process/process.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/icmp/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <memory>
#include <thread>

namespace fathomer {

namespace {

// Ctrl-C and a request to end, as a byte on a pipe the event loop watches:
// the handler itself may do nothing more. A second one ends the program at
// once, the default way.
int interruptPipe[2] = {-1, -1};

void interrupted(int signal) {
    std::signal(signal, SIG_DFL);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(interruptPipe[1], &byte, 1);
}

sigset_t endSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// SIGINT and SIGTERM, held from every thread, read from a signalfd on a
// thread of their own.
class SignalWatch {
public:
    explicit SignalWatch(std::function<void()> heard) : heard_(std::move(heard)) {
        const sigset_t set = endSignals();
        signals_ = UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC));
        stop_ = UniqueFd(::eventfd(0, EFD_CLOEXEC));
        if (signals_ && stop_)
            thread_ = std::thread([this] { watch(); });
    }
    ~SignalWatch() {
        if (!thread_.joinable())
            return;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
        thread_.join();
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    bool watching() const { return thread_.joinable(); }

private:
    void watch() {
        pollfd fds[] = {{signals_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents != 0)
                return;
            signalfd_siginfo info{};
            if (::read(signals_.get(), &info, sizeof info) != sizeof info)
                continue;
            // From now on both reach this thread and end the program the
            // default way: a second Ctrl-C is not held up by the first.
            const sigset_t set = endSignals();
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            heard_();
            return;
        }
    }

    std::function<void()> heard_;
    UniqueFd signals_; // a signalfd for both
    UniqueFd stop_;    // an eventfd: the watch ends
    std::thread thread_;
};

// Lives until the program's static objects go.
std::unique_ptr<SignalWatch> signalWatch;

} // namespace

void holdInterrupts() {
    const sigset_t set = endSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void onInterruptFromAnyThread(std::function<void()> then) {
    signalWatch = std::make_unique<SignalWatch>(std::move(then));
    if (!signalWatch->watching()) {
        // Without the descriptors for it, a signal ends the run the default way.
        const sigset_t set = endSignals();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

bool openStandardStreams() {
    bool outputOpen = true;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == STDOUT_FILENO)
            outputOpen = false;
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return outputOpen;
}

bool isTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
}

void onInterrupt(std::function<void()> then) {
    if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // Goes with the application.
    auto* notifier =
        new QSocketNotifier(interruptPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, std::move(then));
    for (const int signal : {SIGINT, SIGTERM})
        std::signal(signal, interrupted);
}

} // namespace fathomer
