#pragma once

// A rank run in the process: a page from the loopback server, hosts with
// known round trips from the fake resolver and echoes, and both output
// streams read back.

#include "fakes/fake_echo.h"
#include "fakes/fake_sockets.h"
#include "operations/rank.h"
#include "platform/text/host_text.h"
#include "platform/transfer/curl_transfer.h"
#include "support/http_server.h"

#include <QByteArray>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace testrig {

using namespace fathomer;

// A stream whose bytes the test reads back.
class Capture {
public:
    Capture() : file_(::open_memstream(&data_, &size_)) {}
    ~Capture() {
        std::fclose(file_);
        std::free(data_);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::FILE* file() const { return file_; }
    QByteArray bytes() const {
        std::fflush(file_);
        return QByteArray(data_, static_cast<qsizetype>(size_));
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_;
};

// A page of mirrors with known times: each answers every echo after its
// own round trip, "silent" never, and "nosuch" does not resolve.
inline constexpr const char* kMirrors =
    "<a href=\"http://slow/pub\">slow</a>\n"
    "<a href=\"http://fast/pub\">fast</a> <a href=\"http://tie-a/\">a</a>\n"
    "<a href=\"http://silent/\">silent</a> http://nosuch/x\n"
    "<a href=\"ftp://mid/pub\">mid</a> <a href=\"https://tie-b/\">b</a>\n"
    "<a href=\"http://fast/again\">fast again</a>\n";
inline constexpr const char* kNoSuch =
    "fathomer: Winsock Error 11001: The page links to \"nosuch\", which could not be resolved: "
    "Name or service not known\n";

struct RankRig {
    testnet::HttpServer server;
    Capture out, err;
    FakeSockets sockets;
    FakeEcho echo;
    CurlTransfer transfer;

    explicit RankRig(const std::string& page = kMirrors) {
        server.route("/list", testnet::HttpServer::page(page));
        const std::map<QString, std::pair<std::array<uint8_t, 4>, int>> mirrors{
            {"fast", {{10, 0, 0, 1}, 3}},   {"mid", {{10, 0, 0, 2}, 10}},
            {"tie-a", {{10, 0, 0, 3}, 20}}, {"tie-b", {{10, 0, 0, 4}, 20}},
            {"slow", {{10, 0, 0, 5}, 40}},  {"silent", {{10, 0, 0, 6}, 0}},
        };
        std::map<fathomer::IpAddress, int> rtt;
        for (const auto& [name, mirror] : mirrors) {
            sockets.hosts.insert(name, mirror.first);
            rtt[mirror.first] = mirror.second;
        }
        sockets.lookupDetail = QStringLiteral("Name or service not known");
        echo.responder = [rtt](const FakeEcho::Request& r) {
            const int ms = rtt.at(r.destination);
            return ms > 0 ? FakeEcho::success(r.destination, ms) : FakeEcho::timeout();
        };
    }

    // The ranking goes to `to`, or to `out` when none is given.
    int run(RankRequest request, bool terminal = false, std::FILE* input = stdin,
            std::FILE* to = nullptr) {
        if (request.url.isEmpty() && request.list.isEmpty())
            request.url = server.url("/list");
        ConsoleToolkit console(err.file(), terminal);
        return rankLinks(request, {console, sockets, echo, transfer, input}, to ? to : out.file());
    }
};

// A sample that is null: an echo lost.
inline constexpr double kLost = -1;

// A host of the page whose every echo is scripted: a round trip in
// microseconds, kLost for a timeout, or an error status's reply.
struct ScriptedHost {
    QString host;
    std::array<uint8_t, 4> address;
    std::vector<double> micros; // empty: the host does not resolve
    int32_t errorStatus = 0;    // every echo answered with this status instead
};

// A page with a link to each host, in their order.
inline QByteArray linked(const std::vector<ScriptedHost>& hosts) {
    QByteArray page;
    for (const ScriptedHost& h : hosts)
        page += "<a href=\"http://" + h.host.toLatin1() + "/\">x</a>\n";
    return page;
}

// A rig whose echoes answer as `hosts` script them, in each host's order.
inline void script(RankRig& r, const std::vector<ScriptedHost>& hosts) {
    std::map<IpAddress, ScriptedHost> byAddress;
    for (const ScriptedHost& h : hosts) {
        if (h.micros.empty())
            continue;
        r.sockets.hosts.insert(hostToResolve(h.host), h.address);
        byAddress[h.address] = h;
    }
    r.echo.responder = [byAddress, sent = std::map<IpAddress, size_t>()](
                           const FakeEcho::Request& request) mutable {
        const ScriptedHost& h = byAddress.at(request.destination);
        const double us = h.micros.at(sent[request.destination]++ % h.micros.size());
        if (h.errorStatus)
            return FakeEcho::error(h.address, h.errorStatus);
        if (us == kLost)
            return FakeEcho::timeout();
        FakeEcho::Reply reply =
            FakeEcho::success(h.address, static_cast<int32_t>(std::nearbyint(us / 1000)));
        reply.answer.roundTripMicros = static_cast<int64_t>(us);
        return reply;
    };
}

} // namespace testrig
