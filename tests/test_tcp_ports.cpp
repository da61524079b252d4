// The port a TCP probe of a host goes to: the one given, the link's own, or
// its scheme's, as the walk meets the host's first link.

#include "operations/tcp_ports.h"
#include "platform/tcp/tcp_echo.h"

#include <gtest/gtest.h>

using namespace fathomer;

TEST(TcpPorts, WithinAHostText) {
    const struct {
        const char* text;
        uint16_t port;
    } cases[] = {
        {"mirror.example.org", 0},
        {"mirror.example.org:8080", 8080},
        {"user@mirror:21", 21},
        {"user:secret@mirror", 0},
        {"[2001:db8::1]:8443", 8443},
        {"[2001:db8::1]", 0},
        {"2001:db8::1", 0},
        {"mirror:", 0},
        {"mirror:0", 0},
        {"mirror:65536", 0},
        {"mirror:+80", 0},
        {"mirror:80x", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portWithin(QString::fromLatin1(c.text)), c.port) << c.text;
}

TEST(TcpPorts, ByScheme) {
    EXPECT_EQ(portOfScheme(QStringLiteral("http")), 80);
    EXPECT_EQ(portOfScheme(QStringLiteral("HTTPS")), 443);
    EXPECT_EQ(portOfScheme(QStringLiteral("ftp")), 21);
    EXPECT_EQ(portOfScheme(QStringLiteral("gopher")), 0);
}

TEST(TcpPorts, OfEachLinkAsTheWalkMeetsIt) {
    LinkPorts ports;
    // The walk meets every http:// link before any ftp:// one, and those
    // before any https:// one: "both" is first met as an http host.
    ports.readPage("<a href=\"HTTPS://secure/\">"
                   "<a href=\"ftp://files/pub/\">"
                   "<a href=\"https://both/\"> <a href=\"http://both/\">"
                   "<a href=\"http://own:8080/\">");
    EXPECT_EQ(ports.portOfText(QStringLiteral("secure")), 443);
    EXPECT_EQ(ports.portOfText(QStringLiteral("files")), 21);
    EXPECT_EQ(ports.portOfText(QStringLiteral("both")), 80);
    EXPECT_EQ(ports.portOfText(QStringLiteral("own:8080")), 8080);
    EXPECT_EQ(ports.portOfText(QStringLiteral("typed")), 80);

    // An address takes the port of the first host text that resolved to it.
    const IpAddress a(192, 0, 2, 1), b(192, 0, 2, 2);
    ports.resolved(QStringLiteral("secure"), a);
    ports.resolved(QStringLiteral("files"), a);
    EXPECT_EQ(ports.portOf(a), 443);
    EXPECT_EQ(ports.portOf(b), 80);

    LinkPorts given(7);
    given.readPage("https://secure/");
    given.resolved(QStringLiteral("secure"), a);
    EXPECT_EQ(given.portOfText(QStringLiteral("secure")), 7);
    EXPECT_EQ(given.portOf(a), 7);
}
