#pragma once

#include "platform/icmp/echo.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace fathomer {

// An echo service that answers from a script, one entry per request.
class FakeEcho final : public EchoService {
public:
    struct Reply {
        int replies = 1; // 0: timeout
        EchoAnswer answer;
    };
    struct Request {
        uint32_t destination;
        std::string payload;
        EchoRequestOptions options;
        int timeoutMs;
    };

    // Answers, in order; once they run out every request times out.
    std::deque<Reply> script;
    // When set, answers each request instead of the script.
    std::function<Reply(const Request&)> responder;
    // Runs during each wait, as the window's events would.
    std::function<void()> duringWait;
    bool openFails = false;
    QString whyNot = QStringLiteral("not permitted");
    std::vector<Request> requests;
    int opened = 0;
    int closed = 0;

    std::unique_ptr<EchoHandle> open(QString& why) override;

    // Answers every request from the address it went to, after `rtt` ms.
    void answerFromDestination(int32_t rtt);

    static Reply success(std::array<uint8_t, 4> from, int32_t rtt, int16_t size = 32);
    static Reply error(std::array<uint8_t, 4> from, int32_t status);
    static Reply timeout();
};

} // namespace fathomer
