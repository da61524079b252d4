// The system's resolver as the program uses it, sealed in a namespace of the
// test's own (see support/resolver_sandbox.h).

#include "platform/resolver/socket_service.h"
#include "support/resolver_sandbox.h"

#include <netdb.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

using namespace fathomer;

namespace {

// Where the sandbox has no route to 198.19.0.1, RFC 6724 sorting (rule 1,
// avoid unusable destinations) would put the reachable 127.0.0.7 first.
constexpr const char* kHosts = "127.0.0.1 localhost\n"
                               "198.19.0.1 several.sandbox\n"
                               "127.0.0.7 several.sandbox\n"
                               "198.18.0.1 several.sandbox\n";

std::string dotted(const std::array<uint8_t, 4>& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

// What getaddrinfo would have given first, to show the test means something.
std::string sortedFirst(const char* name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0)
        return "nothing";
    std::array<uint8_t, 4> a{};
    std::memcpy(a.data(), &reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr, 4);
    ::freeaddrinfo(list);
    return dotted(a);
}

} // namespace

TEST(Resolver, TakesTheFirstAddressInTheNameServicesOrder) {
    testnet::checkInResolverSandbox(kHosts, "fathomer-box", [] {
        PosixSockets sockets;
        for (const char* name : {"several.sandbox", "SEVERAL.sandbox"}) {
            std::array<uint8_t, 4> address{};
            ASSERT_TRUE(sockets.gethostbyname(QString::fromLatin1(name), address)) << name;
            EXPECT_EQ(dotted(address), "198.19.0.1")
                << name << " (getaddrinfo would give " << sortedFirst(name) << ")";
        }
    });
}

// A name with a control character in it is refused before any look-up: read
// up to its NUL it would name another host, the local one for a leading NUL.
TEST(Resolver, ANameWithAControlCharacterNamesNoHost) {
    const std::string hosts = "127.0.0.1 localhost\n127.0.0.9 fathomer-box\n";
    testnet::checkInResolverSandbox(hosts, "fathomer-box", [] {
        PosixSockets sockets;
        const QString names[] = {
            QString::fromLatin1("127.0.0.1\0x", 11), QString::fromLatin1("\0", 1),
            QString::fromLatin1("\0localhost", 10),  QStringLiteral("localhost\x1b[2J"),
            QStringLiteral("local\r\nhost"),         QString::fromLatin1("localhost\x9b"),
        };
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString());
            std::array<uint8_t, 4> address{};
            EXPECT_FALSE(sockets.gethostbyname(name, address));
            EXPECT_EQ(sockets.WSAGetLastError(), wsa::kHostNotFound);
            EXPECT_EQ(sockets.lastErrorDetail(), "A host name cannot hold a control character.");
            const std::optional<Resolution> ahead = sockets.lookUp(name);
            ASSERT_TRUE(ahead);
            EXPECT_FALSE(ahead->ok);
            EXPECT_EQ(ahead->error, wsa::kHostNotFound);
        }
        // An empty name is still the local host, as Winsock has it.
        std::array<uint8_t, 4> address{};
        EXPECT_TRUE(sockets.gethostbyname(QString(), address))
            << sockets.lastErrorDetail().toStdString();
        EXPECT_EQ(dotted(address), "127.0.0.9");
    });
}
