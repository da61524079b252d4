#include "platform/net/ip_address.h"

#ifndef _WIN32
#include <arpa/inet.h>
#endif

#include <cstring>
#include <ostream>

namespace fathomer {

IpAddress IpAddress::v4Value(uint32_t networkOrder) {
    V4Bytes bytes;
    std::memcpy(bytes.data(), &networkOrder, bytes.size());
    return v4(bytes);
}

IpAddress IpAddress::v6(const V6Bytes& bytes) {
    IpAddress a;
    a.family_ = AddressFamily::V6;
    a.bytes_ = bytes;
    return a;
}

std::optional<IpAddress> IpAddress::fromSockaddr(const ::sockaddr* address, socklen_t length) {
    if (!address || length < static_cast<socklen_t>(sizeof(sa_family_t)))
        return std::nullopt;
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        sockaddr_in in;
        std::memcpy(&in, address, sizeof in);
        return v4Value(in.sin_addr.s_addr);
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        sockaddr_in6 in6;
        std::memcpy(&in6, address, sizeof in6);
        V6Bytes bytes;
        std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
        return v6(bytes);
    }
    return std::nullopt;
}

std::optional<IpAddress> IpAddress::parse(const QString& text) {
    const QByteArray latin = text.toLatin1();
    if (latin.size() != text.size() || latin.contains('\0'))
        return std::nullopt;
    V4Bytes four;
    if (::inet_pton(AF_INET, latin.constData(), four.data()) == 1)
        return v4(four);
    V6Bytes sixteen;
    if (::inet_pton(AF_INET6, latin.constData(), sixteen.data()) == 1)
        return v6(sixteen);
    return std::nullopt;
}

IpAddress IpAddress::unmapped() const {
    constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (!isV6() || std::memcmp(bytes_.data(), kMapped, sizeof kMapped) != 0)
        return *this;
    return IpAddress(bytes_[12], bytes_[13], bytes_[14], bytes_[15]);
}

IpAddress::V4Bytes IpAddress::v4Bytes() const {
    V4Bytes out{};
    if (!isV6())
        std::copy(bytes_.begin(), bytes_.begin() + 4, out.begin());
    return out;
}

uint32_t IpAddress::v4Value() const {
    const V4Bytes b = v4Bytes();
    uint32_t value;
    std::memcpy(&value, b.data(), sizeof value);
    return value;
}

QString IpAddress::text() const {
    if (!isV6())
        return QStringLiteral("%1.%2.%3.%4")
            .arg(bytes_[0])
            .arg(bytes_[1])
            .arg(bytes_[2])
            .arg(bytes_[3]);
    char out[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, bytes_.data(), out, sizeof out);
    return QString::fromLatin1(out);
}

IpAddress::SocketAddress IpAddress::socketAddress(uint16_t port) const {
    SocketAddress out;
    if (isV6()) {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = port;
        std::memcpy(&in6.sin6_addr, bytes_.data(), 16);
        std::memcpy(&out.storage, &in6, sizeof in6);
        out.length = sizeof in6;
    } else {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = port;
        std::memcpy(&in.sin_addr, bytes_.data(), 4);
        std::memcpy(&out.storage, &in, sizeof in);
        out.length = sizeof in;
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const IpAddress& address) {
    return out << address.text().toStdString();
}

} // namespace fathomer
