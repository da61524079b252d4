#pragma once

#include "platform/resolver/socket_service.h"

namespace fathomer {

// Winsock itself: the session, the local host name and gethostbyname, whose
// error numbers are the ones the window shows. A name with no IPv4 address
// is looked for among IPv6 addresses with getaddrinfo. The look-up runs off
// the window's thread while the window's events are pumped.
class WinsockSockets final : public SocketService {
public:
    explicit WinsockSockets(FamilyChoice family = FamilyChoice::Either);
    ~WinsockSockets() override;
    WinsockSockets(const WinsockSockets&) = delete;
    WinsockSockets& operator=(const WinsockSockets&) = delete;

    int WSAStartup(uint16_t requestedVersion, WSADATA& data) override;
    int WSACleanup() override;

protected:
    int localHostName(char* buffer, int size) override;
    bool resolveHost(const HostName& name, IpAddress& address) override;
    int lastError() override { return lastError_; }
    QString lastDetail() override { return lastDetail_; }
    std::optional<Resolution> lookUpHost(const HostName& name) override;
    bool answersHostAtOnce(const HostName& name) const override;

private:
    FamilyChoice family_;
    bool own_ = false; // the session of the object's own, for look-ups ahead
    int lastError_ = 0;
    QString lastDetail_;
};

} // namespace fathomer
