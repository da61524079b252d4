#pragma once

// An IPv4 or IPv6 address as it goes on the wire, and its conversions to the
// socket API's address records and to text.

#include <QString>

#ifdef _WIN32
#include "platform/system/windows_api.h"
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <array>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>

namespace fathomer {

enum class AddressFamily : uint8_t { V4, V6 };

class IpAddress {
public:
    using V4Bytes = std::array<uint8_t, 4>;  // [0] is the first dotted component
    using V6Bytes = std::array<uint8_t, 16>; // network byte order

    // 0.0.0.0
    IpAddress() = default;
    // An IPv4 address from its four components, first dotted one first.
    IpAddress(const V4Bytes& bytes) : bytes_{bytes[0], bytes[1], bytes[2], bytes[3]} {}
    IpAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) : bytes_{a, b, c, d} {}
    static IpAddress v4(const V4Bytes& bytes) { return IpAddress(bytes); }
    // From the 32-bit value in network byte order, as in_addr holds it.
    static IpAddress v4Value(uint32_t networkOrder);
    static IpAddress v6(const V6Bytes& bytes);
    // From a socket address of either family; nothing for any other.
    static std::optional<IpAddress> fromSockaddr(const sockaddr* address, socklen_t length);
    // An address written out: dotted quad (inet_pton's strict form) or IPv6
    // text, without brackets or a zone. Nothing for anything else.
    static std::optional<IpAddress> parse(const QString& text);

    AddressFamily family() const { return family_; }
    bool isV6() const { return family_ == AddressFamily::V6; }
    // 4 or 16 bytes.
    std::span<const uint8_t> bytes() const {
        return std::span<const uint8_t>(bytes_.data(), isV6() ? 16 : 4);
    }
    // The IPv4 address; 0.0.0.0 for an IPv6 one.
    V4Bytes v4Bytes() const;
    // The same as in_addr holds it (network byte order).
    uint32_t v4Value() const;
    const V6Bytes& v6Bytes() const { return bytes_; }

    // An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the IPv4 address it
    // maps, which is the host it names; any other address as it is.
    IpAddress unmapped() const;

    // Dotted decimal, or IPv6 in its shortest form (RFC 5952).
    QString text() const;

    // A socket address to send to, with the port (network byte order) given.
    struct SocketAddress {
        sockaddr_storage storage{};
        socklen_t length = 0;
        const sockaddr* get() const { return reinterpret_cast<const ::sockaddr*>(&storage); }
    };
    SocketAddress socketAddress(uint16_t port = 0) const;

    auto operator<=>(const IpAddress&) const = default;

private:
    AddressFamily family_ = AddressFamily::V4;
    V6Bytes bytes_{}; // an IPv4 address in the first four, the rest zero
};

// As text, for test failures and logs.
std::ostream& operator<<(std::ostream& out, const IpAddress& address);

// The socket API's number for a family (AF_INET, AF_INET6).
inline int socketFamily(AddressFamily f) {
    return f == AddressFamily::V6 ? AF_INET6 : AF_INET;
}

} // namespace fathomer
