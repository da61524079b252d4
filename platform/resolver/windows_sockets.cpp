#include "platform/resolver/windows_sockets.h"

#include "platform/resolver/address_name.h"
#include "platform/system/windows_api.h"
#include "platform/system/windows_error.h"
#include "platform/threads/off_window_thread.h"

#include <QUrl>

#include <cstring>

namespace fathomer {

namespace {

constexpr int kMaxHostName = 253;

struct Lookup {
    int error = 0; // Winsock's number; 0 on success
    IpAddress address;
};

// gethostbyname gives the IPv4 addresses in the name service's own order.
Lookup resolveV4(const QByteArray& name) {
    const hostent* found = ::gethostbyname(name.constData());
    if (!found || found->h_addrtype != AF_INET || found->h_length != 4 || !found->h_addr_list[0])
        return {found ? WSANO_DATA : ::WSAGetLastError(), {}};
    IpAddress::V4Bytes bytes;
    std::memcpy(bytes.data(), found->h_addr_list[0], bytes.size());
    return {0, IpAddress::v4(bytes)};
}

Lookup resolveV6(const QByteArray& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    if (rc != 0 || !found)
        return {rc != 0 ? rc : WSANO_DATA, {}};
    Lookup out{WSANO_DATA, {}};
    if (const auto address =
            IpAddress::fromSockaddr(found->ai_addr, static_cast<socklen_t>(found->ai_addrlen)))
        out = {0, *address};
    ::freeaddrinfo(found);
    return out;
}

Lookup resolve(const QByteArray& name, FamilyChoice choice) {
    if (choice == FamilyChoice::V6)
        return resolveV6(name);
    const Lookup v4 = resolveV4(name);
    if (choice == FamilyChoice::V4 || v4.error == 0)
        return v4;
    const Lookup v6 = resolveV6(name);
    return v6.error == 0 ? v6 : v4;
}

// The look-up of a host alone (empty: the local host).
Resolution lookUpName(const QString& name, FamilyChoice choice, bool responsive) {
    QString host = name;
    if (host.isEmpty()) {
        char local[256] = {};
        if (::gethostname(local, sizeof local - 1) == 0)
            host = QString::fromLocal8Bit(local);
    }
    if (const auto literal = IpAddress::parse(host);
        literal && (literal->isV6() || choice == FamilyChoice::V6))
        return {true, *literal, 0, {}};
    const QByteArray wire = host.toLatin1() == host.toUtf8() ? host.toLatin1() : QUrl::toAce(host);
    if (wire.isEmpty() || wire.size() > kMaxHostName)
        return {false,
                {},
                WSAHOST_NOT_FOUND,
                wire.isEmpty() ? QStringLiteral("No host name was given.")
                               : QStringLiteral("The host name is longer than the %1 characters "
                                                "a name can have.")
                                     .arg(kMaxHostName)};
    const Lookup result =
        responsive ? offWindowThread([&] { return resolve(wire, choice); }) : resolve(wire, choice);
    if (result.error != 0)
        return {
            false, {}, result.error, windowsErrorText(static_cast<unsigned long>(result.error))};
    return {true, result.address, 0, {}};
}

} // namespace

WinsockSockets::WinsockSockets(FamilyChoice family) : family_(family) {
    // Look-ups ahead of their turn run outside the program's own sessions.
    ::WSADATA data{};
    own_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinsockSockets::~WinsockSockets() {
    if (own_)
        ::WSACleanup();
}

int WinsockSockets::WSAStartup(uint16_t requestedVersion, WSADATA& data) {
    ::WSADATA granted{};
    const int rc = ::WSAStartup(requestedVersion, &granted);
    if (rc == 0) {
        data.wVersion = granted.wVersion;
        data.wHighVersion = granted.wHighVersion;
    }
    return rc;
}

int WinsockSockets::WSACleanup() {
    return ::WSACleanup() == 0 ? 0 : -1;
}

int WinsockSockets::localHostName(char* buffer, int size) {
    if (::gethostname(buffer, size) != 0) {
        lastError_ = ::WSAGetLastError();
        lastDetail_ = windowsErrorText(static_cast<unsigned long>(lastError_));
        return -1;
    }
    return 0;
}

bool WinsockSockets::resolveHost(const HostName& name, IpAddress& address) {
    const Resolution r = lookUpName(name.host, family_, true);
    lastError_ = r.error;
    lastDetail_ = r.detail;
    if (r.ok)
        address = r.address;
    return r.ok;
}

std::optional<Resolution> WinsockSockets::lookUpHost(const HostName& name) {
    return lookUpName(name.host, family_, false);
}

bool WinsockSockets::answersHostAtOnce(const HostName& name) const {
    return writtenAsAddress(name.host);
}

} // namespace fathomer
