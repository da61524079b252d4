#pragma once

// The port a TCP probe of each host goes to: the one given for every host,
// else the link's own (a ":port" in its host), else its scheme's (80 for
// http, 443 for https, 21 for ftp).

#include "platform/net/ip_address.h"
#include "platform/resolver/socket_service.h"
#include "platform/text/host_text.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>

namespace fathomer {

class LinkPorts {
public:
    // The port for every host; 0 to take each link's.
    explicit LinkPorts(uint16_t everyHost = 0) : everyHost_(everyHost) {}

    // Takes the scheme of each link of `page` (or of a list of hosts, whose
    // words may be links), the walk's first link of a host text counting.
    void readPage(std::string_view page);
    // The port for the host that `hostText` names.
    uint16_t portOfText(const QString& hostText) const;
    // Notes that `hostText` resolved to `address`; the first host text of an
    // address gives its port. Any thread may call it.
    void resolved(const QString& hostText, const IpAddress& address);
    // The port of the host at `address`; the scheme's of http when no host
    // resolved to it. Any thread may call it.
    uint16_t portOf(const IpAddress& address) const;

private:
    uint16_t everyHost_;
    QHash<QString, uint16_t> schemePorts_; // by host text
    mutable std::mutex mutex_;
    std::map<IpAddress, uint16_t> byAddress_;
};

// A resolver that tells `ports` where each host text resolved to.
class PortNotingSockets final : public SocketService {
public:
    PortNotingSockets(SocketService& inner, LinkPorts& ports) : inner_(inner), ports_(ports) {}

    int WSAStartup(uint16_t version, WSADATA& data) override {
        return inner_.WSAStartup(version, data);
    }
    int WSACleanup() override { return inner_.WSACleanup(); }

protected:
    int localHostName(char* buffer, int size) override { return inner_.gethostname(buffer, size); }
    bool resolveHost(const HostName& name, IpAddress& address) override;
    int lastError() override { return inner_.WSAGetLastError(); }
    QString lastDetail() override { return inner_.lastErrorDetail(); }
    bool lastOutOfResources() override { return inner_.lastErrorOutOfResources(); }
    std::optional<Resolution> lookUpHost(const HostName& name) override;
    bool answersHostAtOnce(const HostName& name) const override {
        return inner_.answersAtOnce(name.text);
    }

private:
    SocketService& inner_;
    LinkPorts& ports_;
};

} // namespace fathomer
