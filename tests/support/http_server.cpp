#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testnet {

namespace {

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

// A socket bound to `address` (dotted, or IPv6) at `port`, or a port the
// kernel picks for 0.
int boundSocket(const std::string& address, uint16_t& port) {
    const bool v6 = address.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_storage storage{};
    socklen_t size = 0;
    bool parsed = false;
    if (v6) {
        auto& a = reinterpret_cast<sockaddr_in6&>(storage);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        parsed = ::inet_pton(AF_INET6, address.c_str(), &a.sin6_addr) == 1;
        size = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(storage);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        parsed = ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1;
        size = sizeof a;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (v6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (!parsed) {
        ::close(fd);
        throw std::runtime_error("not an address: " + address);
    }
    auto* a = reinterpret_cast<sockaddr*>(&storage);
    socklen_t len = size;
    if (::bind(fd, a, size) != 0 || ::getsockname(fd, a, &len) != 0) {
        ::close(fd);
        throw std::runtime_error("bind to " + address + " failed");
    }
    port = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                    : reinterpret_cast<sockaddr_in&>(storage).sin_port);
    return fd;
}

} // namespace

HttpServer::Response HttpServer::page(std::string body) {
    Response r;
    r.body = std::move(body);
    r.headers = {"Content-Type: text/html; charset=iso-8859-1"};
    return r;
}

HttpServer::Response HttpServer::redirect(const std::string& location) {
    Response r;
    r.status = 302;
    r.headers = {"Location: " + location};
    return r;
}

HttpServer::Response HttpServer::dripping(std::string body, int bytesPerSecond) {
    Response r = page(std::move(body));
    r.bytesPerSecond = bytesPerSecond;
    return r;
}

HttpServer::HttpServer(const std::string& address, uint16_t port) : address_(address), port_(port) {
    listen_ = boundSocket(address_, port_);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_ < 0 || ::listen(listen_, 16) != 0)
        throw std::runtime_error("listen failed");
    acceptor_ = std::thread([this] { acceptLoop(); });
}

HttpServer::~HttpServer() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stop_, &one, sizeof one);
    acceptor_.join();
    for (std::thread& t : connections_)
        t.join();
    ::close(listen_);
    ::close(stop_);
}

void HttpServer::route(const std::string& path, Response response) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::make_shared<const Response>(std::move(response));
}

void HttpServer::greet(Response greeting) {
    std::lock_guard lock(mutex_);
    greeting_ = std::make_shared<const Response>(std::move(greeting));
}

QString HttpServer::url(const std::string& path) const {
    const QString host = QString::fromStdString(address_);
    return QStringLiteral("http://%1:%2")
               .arg(host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']')
                                                    : host)
               .arg(port_) +
           QString::fromStdString(path);
}

bool HttpServer::waitStop(int ms) const {
    pollfd p{stop_, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

bool HttpServer::sendAll(int fd, const char* data, size_t size) const {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void HttpServer::acceptLoop() {
    for (;;) {
        pollfd p[2] = {{listen_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN))
            return;
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            connections_.emplace_back([this, fd] {
                serve(fd);
                ::close(fd);
            });
    }
}

void HttpServer::sendBody(int fd, const Response& r) const {
    if (r.bytesPerSecond <= 0) {
        sendAll(fd, r.body.data(), r.body.size());
        return;
    }
    for (char c : r.body)
        if (!sendAll(fd, &c, 1) || waitStop(1000 / r.bytesPerSecond))
            return;
}

void HttpServer::serve(int fd) {
    std::shared_ptr<const Response> greeting;
    {
        std::lock_guard lock(mutex_);
        greeting = greeting_;
    }
    if (greeting) {
        sendBody(fd, *greeting);
        return;
    }
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(p, 2, 5000) <= 0 || (p[1].revents & POLLIN))
            return;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        request.append(chunk, static_cast<size_t>(n));
    }
    ++requests_;
    // "GET /path HTTP/1.1"
    const size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);

    std::shared_ptr<const Response> found;
    {
        std::lock_guard lock(mutex_);
        const auto it = routes_.find(path);
        if (it != routes_.end())
            found = it->second;
        else
            found = std::make_shared<const Response>(Response{404, "not here", {}, true, 0});
    }
    const Response& r = *found;
    if (r.delayMs > 0 && waitStop(r.delayMs))
        return;
    if (r.bodyOnly) {
        sendBody(fd, r);
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + ' ' + reasonPhrase(r.status) +
                       "\r\nConnection: close\r\n";
    if (r.announceLength)
        head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    for (const std::string& h : r.headers)
        head += h + "\r\n";
    head += "\r\n";
    if (!sendAll(fd, head.data(), head.size()))
        return;
    if (r.stallAfterHeaders) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
        ::poll(p, 2, -1);
        return;
    }
    sendBody(fd, r);
}

uint16_t closedPort() {
    uint16_t port = 0;
    ::close(boundSocket("127.0.0.1", port));
    return port;
}

} // namespace testnet
