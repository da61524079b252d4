#pragma once

// A small FTP server for tests, on 127.0.0.1 with a port of its own: it
// serves one file in passive mode (EPSV) and answers SIZE with whatever the
// test tells it, so a server that lies about a file's size can be played.
// One connection at a time, on a thread it stops and joins when it goes.

#include <QString>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace testnet {

// How a server that misbehaves goes about it.
struct FtpScript {
    std::string greeting = "220 test server"; // lines as sent, without the last CR LF
    std::string afterFile = "226 done";       // the reply once the file is sent
    bool cutAtLogIn = false;                  // answers USER with half a reply, then hangs up
};

class FtpStub {
public:
    // `sizeReply` is the text after "213 " in the answer to SIZE.
    FtpStub(std::string file, std::string sizeReply, FtpScript script = {});
    ~FtpStub();
    FtpStub(const FtpStub&) = delete;
    FtpStub& operator=(const FtpStub&) = delete;

    QString url(const std::string& path) const;

private:
    void serve();
    void session(int control);

    std::string file_;
    std::string sizeReply_;
    FtpScript script_;
    int listen_ = -1;
    int stop_ = -1; // eventfd, readable once the server stops
    uint16_t port_ = 0;
    std::thread thread_;
};

} // namespace testnet
