#include "support/ftp_stub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testnet {

namespace {

int listenOnLoopback(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0 || ::listen(fd, 4) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(a.sin_port);
    return fd;
}

bool say(int fd, const std::string& line) {
    const std::string out = line + "\r\n";
    return ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
}

} // namespace

FtpStub::FtpStub(std::string file, std::string sizeReply, FtpScript script)
    : file_(std::move(file)), sizeReply_(std::move(sizeReply)), script_(std::move(script)) {
    listen_ = listenOnLoopback(port_);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
}

FtpStub::~FtpStub() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(listen_);
    ::close(stop_);
}

QString FtpStub::url(const std::string& path) const {
    return QStringLiteral("ftp://127.0.0.1:%1").arg(port_) + QString::fromStdString(path);
}

void FtpStub::serve() {
    for (;;) {
        pollfd p[2] = {{listen_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN))
            return;
        const int control = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (control >= 0) {
            session(control);
            ::close(control);
        }
    }
}

void FtpStub::session(int control) {
    if (!say(control, script_.greeting))
        return;
    int passive = -1;
    std::string pending;
    for (;;) {
        const size_t end = pending.find("\r\n");
        if (end == std::string::npos) {
            pollfd p[2] = {{control, POLLIN, 0}, {stop_, POLLIN, 0}};
            char chunk[512];
            if (::poll(p, 2, 5000) <= 0 || (p[1].revents & POLLIN))
                break;
            const ssize_t n = ::recv(control, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            pending.append(chunk, static_cast<size_t>(n));
            continue;
        }
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 2);
        const std::string command = line.substr(0, line.find(' '));
        bool ok = true;
        if (command == "USER" && script_.cutAtLogIn) {
            [[maybe_unused]] ssize_t n = ::send(control, "33", 2, MSG_NOSIGNAL);
            break;
        } else if (command == "USER") {
            ok = say(control, "331 any password");
        } else if (command == "PASS") {
            ok = say(control, "230 logged in");
        } else if (command == "PWD") {
            ok = say(control, "257 \"/\"");
        } else if (command == "CWD" || command == "TYPE") {
            ok = say(control, "200 ok");
        } else if (command == "SIZE") {
            ok = say(control, "213 " + sizeReply_);
        } else if (command == "EPSV") {
            uint16_t port = 0;
            if (passive >= 0)
                ::close(passive);
            passive = listenOnLoopback(port);
            ok = say(control,
                     "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
        } else if (command == "RETR" && passive >= 0) {
            ok = say(control, "150 here it comes");
            const int data = ::accept4(passive, nullptr, nullptr, SOCK_CLOEXEC);
            if (data >= 0) {
                [[maybe_unused]] ssize_t n = ::send(data, file_.data(), file_.size(), MSG_NOSIGNAL);
                ::close(data);
            }
            ok = ok && say(control, script_.afterFile);
        } else if (command == "QUIT") {
            say(control, "221 bye");
            break;
        } else {
            ok = say(control, "502 not here");
        }
        if (!ok)
            break;
    }
    if (passive >= 0)
        ::close(passive);
}

} // namespace testnet
