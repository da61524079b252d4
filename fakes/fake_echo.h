#pragma once

#include "platform/icmp/echo.h"

#include <deque>
#include <functional>
#include <mutex>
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
        IpAddress destination;
        std::string payload;
        EchoRequestOptions options;
        int timeoutMs;
        double sentMs = -1; // on the prober's clock; -1 for a handle's
    };
    // A run the prober made, on the prober's clock (ms from its opening).
    struct ProbedRun {
        IpAddress destination;
        double startMs;
        double endMs;
        bool hurried; // begun before its turn in the pace
    };

    // Answers, in order; once they run out every request times out. An
    // answer whose round trip is the request's timeout or more comes too
    // late, and is a timeout too, for handles and prober alike.
    std::deque<Reply> script;
    // When set, answers each request instead of the script.
    std::function<Reply(const Request&)> responder;
    // Runs during each wait of a handle, as the window's events would.
    std::function<void()> duringWait;
    bool openFails = false;
    QString whyNot = QStringLiteral("not permitted");
    std::vector<Request> requests; // by handles and prober alike
    int opened = 0;
    int closed = 0;

    // Offers a prober that answers from `responder` on a thread and a clock
    // of its own: an answer comes its round-trip time after its echo went
    // out, a timeout the timeout after.
    bool measuresAhead = false;
    // Real microseconds that one ms of the prober's clock lasts; 0 runs the
    // clock as fast as the answers can be given.
    int proberMicrosPerMs = 0;
    std::vector<ProbedRun> probedRuns; // as they ended
    int probersOpened = 0;
    std::vector<std::chrono::microseconds> proberPaces; // each prober's, as it was opened
    int runsHurried = 0; // queued runs begun before their turn in the pace
    int probersClosed = 0;

    std::unique_ptr<EchoHandle> open(QString& why) override;
    std::unique_ptr<EchoProber> openProber(std::chrono::microseconds pace,
                                           EchoProber::Listener listener) override;

    // Answers every request from the address it went to, after `rtt` ms.
    void answerFromDestination(int32_t rtt);

    static Reply success(const IpAddress& from, int32_t rtt, int16_t size = 32);
    static Reply error(const IpAddress& from, int32_t status);
    static Reply timeout();
    // An echo the system would not send, with errno `error`.
    static Reply notSent(int error);

    // `requests` as it is now, while the prober's thread may add to it.
    std::vector<Request> requestsNow();

    // For the handles and the prober, from any thread.
    void record(const Request& request);
    Reply replyTo(const Request& request);
    void ran(const ProbedRun& run);

private:
    std::mutex mutex_; // what handles and the prober's thread both write
};

} // namespace fathomer
