#pragma once

#include "ahead/measure_ahead.h"

namespace fathomer {

// The resolver and the echoes of a HostRun for a host measured ahead: they
// give pinga what the work ahead found, in the calls pinga makes, so the
// window shows the host through the very code that measures one at its turn
// (its lines, average, boxes and event pumps). What was not measured ahead,
// or not as pinga now asks, goes to the window's own services.
class ReplaySockets final : public SocketService {
public:
    ReplaySockets(SocketService& own, MeasureAhead& ahead, HostAhead& host)
        : own_(own), ahead_(ahead), host_(host) {}

    int WSAStartup(uint16_t requestedVersion, WSADATA& data) override {
        return own_.WSAStartup(requestedVersion, data);
    }
    int WSACleanup() override { return own_.WSACleanup(); }

    // Whether the host's address came from the work ahead, so its echoes can.
    bool answeredAhead() const { return answer_.has_value(); }

protected:
    int localHostName(char* buffer, int size) override { return own_.gethostname(buffer, size); }
    bool resolveHost(const HostName& name, IpAddress& address) override;
    int lastError() override { return answer_ ? answer_->error : own_.WSAGetLastError(); }
    QString lastDetail() override { return answer_ ? answer_->detail : own_.lastErrorDetail(); }
    bool lastOutOfResources() override {
        return answer_ ? answer_->outOfResources : own_.lastErrorOutOfResources();
    }
    std::optional<Resolution> lookUpHost(const HostName& name) override {
        return own_.lookUp(name.text);
    }

private:
    SocketService& own_;
    MeasureAhead& ahead_;
    HostAhead& host_;
    std::optional<Resolution> answer_; // what the last gethostbyname answered from
};

class ReplayEcho final : public EchoService {
public:
    ReplayEcho(EchoService& own, const ReplaySockets& sockets, MeasureAhead& ahead, HostAhead& host)
        : own_(own), sockets_(sockets), ahead_(ahead), host_(host) {}

    std::unique_ptr<EchoHandle> open(QString& whyNot) override;

private:
    EchoService& own_;
    const ReplaySockets& sockets_;
    MeasureAhead& ahead_;
    HostAhead& host_;
};

} // namespace fathomer
