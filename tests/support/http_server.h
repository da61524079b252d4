#pragma once

// A small HTTP server for tests, on 127.0.0.1 (or an address given, IPv6
// too) with a port of its own. It
// answers each path with a canned response, on a thread per connection, and
// stops and joins them all when it goes.

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testnet {

class HttpServer {
public:
    struct Response {
        int status = 200;
        std::string body;
        std::vector<std::string> headers; // extra header lines, without CR LF
        bool announceLength = true;       // send Content-Length (else end by closing)
        int bytesPerSecond = 0;           // 0: all at once; else a byte at a time
        bool bodyOnly = false;            // no status line or headers, as another protocol answers
        bool stallAfterHeaders = false;   // the headers, then nothing until the client goes
        int delayMs = 0;                  // waited before the answer begins
    };
    static Response page(std::string body);
    static Response redirect(const std::string& location);
    static Response dripping(std::string body, int bytesPerSecond);

    // Listens on `address` (dotted or IPv6) at `port`, or a port of its own for 0.
    explicit HttpServer(const std::string& address = "127.0.0.1", uint16_t port = 0);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Paths without a response get 404.
    void route(const std::string& path, Response response);
    // From now on every connection gets `greeting`'s body at once, before any
    // request, and nothing else: a server of a protocol where the server
    // speaks first (an FTP server's banner).
    void greet(Response greeting);
    uint16_t port() const { return port_; }
    QString url(const std::string& path) const;
    int requests() const { return requests_; }

private:
    void acceptLoop();
    void serve(int fd);
    bool waitStop(int ms) const; // true when the server is stopping
    bool sendAll(int fd, const char* data, size_t size) const;
    void sendBody(int fd, const Response& r) const;

    int listen_ = -1;
    int stop_ = -1; // eventfd, readable once the server stops
    std::string address_;
    uint16_t port_ = 0;
    std::atomic<int> requests_{0};
    mutable std::mutex mutex_;
    // Shared with the connections serving them, so a large page is held once.
    std::map<std::string, std::shared_ptr<const Response>> routes_;
    std::shared_ptr<const Response> greeting_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// A local port with nothing listening on it.
uint16_t closedPort();

} // namespace testnet
