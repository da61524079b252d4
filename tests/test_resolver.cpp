// The system's resolver as the program uses it, sealed in a namespace of the
// test's own (see support/resolver_sandbox.h).

#include "platform/resolver/socket_service.h"
#include "support/resolver_sandbox.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

using namespace fathomer;

namespace {

// Where the sandbox has no route to 198.19.0.1, RFC 6724 sorting (rule 1,
// avoid unusable destinations) would put the reachable 127.0.0.7 first.
constexpr const char* kHosts = "127.0.0.1 localhost\n"
                               "198.19.0.1 several.sandbox\n"
                               "127.0.0.7 several.sandbox\n"
                               "198.18.0.1 several.sandbox\n";

std::string dotted(const IpAddress& a) {
    return a.text().toStdString();
}

// What getaddrinfo would have given first, to show the test means something.
std::string sortedFirst(const char* name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0)
        return "nothing";
    const IpAddress a = IpAddress::fromSockaddr(list->ai_addr, list->ai_addrlen).value();
    ::freeaddrinfo(list);
    return dotted(a);
}

} // namespace

TEST(Resolver, TakesTheFirstAddressInTheNameServicesOrder) {
    testnet::checkInResolverSandbox(kHosts, "fathomer-box", [] {
        PosixSockets sockets;
        for (const char* name : {"several.sandbox", "SEVERAL.sandbox"}) {
            IpAddress address;
            ASSERT_TRUE(sockets.gethostbyname(QString::fromLatin1(name), address)) << name;
            EXPECT_EQ(dotted(address), "198.19.0.1")
                << name << " (getaddrinfo would give " << sortedFirst(name) << ")";
        }
    });
}

// Which address of a name is measured, and what of a host text is resolved.
TEST(Resolver, ChoosesTheFamilyAndResolvesTheHostWithinAText) {
    constexpr const char* kFamilies = "127.0.0.1 localhost\n"
                                      "fd00::5 only6.sandbox\n"
                                      "fd00::9 both.sandbox\n"
                                      "198.18.0.9 both.sandbox\n"
                                      "fd00::8 both.sandbox\n"
                                      "198.18.0.8 both.sandbox\n";
    testnet::checkInResolverSandbox(kFamilies, "fathomer-box", [] {
        const struct {
            FamilyChoice family;
            const char* text;
            const char* address; // null: not resolved
        } rows[] = {
            {FamilyChoice::Either, "both.sandbox", "198.18.0.9"},
            {FamilyChoice::Either, "only6.sandbox", "fd00::5"},
            {FamilyChoice::Either, "anonymous@only6.sandbox:8080", "fd00::5"},
            {FamilyChoice::Either, "user:pw@both.sandbox:21", "198.18.0.9"},
            {FamilyChoice::Either, "[fd00::7]:8080", "fd00::7"},
            {FamilyChoice::Either, "fd00:0::7", "fd00::7"},
            {FamilyChoice::Either, ":8080", nullptr},
            {FamilyChoice::V6, "both.sandbox", "fd00::9"},
            {FamilyChoice::V4, "both.sandbox", "198.18.0.9"},
            {FamilyChoice::V4, "only6.sandbox", nullptr},
            {FamilyChoice::V4, "[fd00::7]", "fd00::7"}, // an address is taken as written
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.text);
            PosixSockets sockets(row.family);
            IpAddress address;
            const bool ok = sockets.gethostbyname(QString::fromLatin1(row.text), address);
            EXPECT_EQ(ok, row.address != nullptr);
            if (ok) {
                EXPECT_EQ(dotted(address), row.address);
            } else {
                EXPECT_NE(sockets.WSAGetLastError(), 0);
            }
            const std::optional<Resolution> ahead = sockets.lookUp(QString::fromLatin1(row.text));
            ASSERT_TRUE(ahead);
            EXPECT_EQ(ahead->ok, ok);
            if (ok) {
                EXPECT_EQ(ahead->address, address);
            }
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
            IpAddress address;
            EXPECT_FALSE(sockets.gethostbyname(name, address));
            EXPECT_EQ(sockets.WSAGetLastError(), wsa::kHostNotFound);
            EXPECT_EQ(sockets.lastErrorDetail(), "A host name cannot hold a control character.");
            const std::optional<Resolution> ahead = sockets.lookUp(name);
            ASSERT_TRUE(ahead);
            EXPECT_FALSE(ahead->ok);
            EXPECT_EQ(ahead->error, wsa::kHostNotFound);
        }
        // An empty name is still the local host, as Winsock has it.
        IpAddress address;
        EXPECT_TRUE(sockets.gethostbyname(QString(), address))
            << sockets.lastErrorDetail().toStdString();
        EXPECT_EQ(dotted(address), "127.0.0.9");
    });
}

// With every descriptor taken the resolver cannot even read its files: the
// look-up fails for want of resources, which says nothing of the name.
TEST(Resolver, ALookUpWithoutDescriptorsSaysTheSystemRanShort) {
    testnet::checkInResolverSandbox(kHosts, "fathomer-box", [] {
        PosixSockets sockets;
        IpAddress address;
        EXPECT_FALSE(sockets.gethostbyname(QStringLiteral("nosuch.sandbox"), address));
        EXPECT_FALSE(sockets.lastErrorOutOfResources()) << "a name not found is the name's";

        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        const rlimit few{64, limit.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
        std::vector<int> taken;
        for (int fd; (fd = ::dup(0)) >= 0;)
            taken.push_back(fd);
        const std::optional<Resolution> ahead = sockets.lookUp(QStringLiteral("localhost"));
        const bool found = sockets.gethostbyname(QStringLiteral("localhost"), address);
        const bool outOfResources = sockets.lastErrorOutOfResources();
        const QString detail = sockets.lastErrorDetail();
        for (const int fd : taken)
            ::close(fd);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

        ASSERT_TRUE(ahead);
        EXPECT_FALSE(ahead->ok);
        EXPECT_TRUE(ahead->outOfResources);
        EXPECT_FALSE(found);
        EXPECT_TRUE(outOfResources);
        EXPECT_EQ(detail.toStdString(), std::strerror(EMFILE));

        EXPECT_TRUE(sockets.gethostbyname(QStringLiteral("localhost"), address));
        EXPECT_FALSE(sockets.lastErrorOutOfResources());
    });
}
