#include "ahead/replay.h"

namespace fathomer {

namespace {

// Hands out the outcomes of the run measured ahead, one per echo, as long as
// each echo asked for is the one that was sent; from the first that is not,
// sends for real.
class ReplayHandle final : public EchoHandle {
public:
    ReplayHandle(EchoService& own, MeasureAhead& ahead, HostAhead& host)
        : own_(own), ahead_(ahead), host_(host) {}

    int sendEcho(const IpAddress& destination, std::string_view payload,
                 const EchoRequestOptions& options, EchoAnswer& answer, int timeoutMs) override {
        // Each echo asked for is one of a run of the length measured ahead.
        const EchoSettings& ahead = ahead_.settings();
        const EchoSettings asked{std::string(payload), options, ahead.echoes, timeoutMs};
        if (!live_ && destination == host_.destination() && asked == ahead) {
            if (const auto o = ahead_.outcome(host_, next_++)) {
                if (o->replies)
                    answer = o->answer;
                else
                    answer.sendError = o->answer.sendError;
                return o->replies;
            }
        }
        live_ = true;
        if (!handle_) {
            QString whyNot;
            handle_ = own_.open(whyNot);
            if (!handle_)
                return 0;
        }
        return handle_->sendEcho(destination, payload, options, answer, timeoutMs);
    }

private:
    EchoService& own_;
    MeasureAhead& ahead_;
    HostAhead& host_;
    int next_ = 0;
    bool live_ = false;
    std::unique_ptr<EchoHandle> handle_;
};

} // namespace

bool ReplaySockets::resolveHost(const HostName& name, IpAddress& address) {
    answer_ = ahead_.resolution(host_);
    if (!answer_ || name.text != nameOf(host_)) {
        answer_.reset();
        return own_.gethostbyname(name.text, address);
    }
    if (answer_->ok)
        address = answer_->address;
    return answer_->ok;
}

std::unique_ptr<EchoHandle> ReplayEcho::open(QString& whyNot) {
    // The window's own handle where nothing was sent ahead: the name was
    // resolved at its turn.
    if (!sockets_.answeredAhead() || !host_.measuring)
        return own_.open(whyNot);
    return std::make_unique<ReplayHandle>(own_, ahead_, host_);
}

} // namespace fathomer
