// What a link's host text is, and what of it is resolved: the text the walk
// takes stays as the page writes it (the history and the duplicate check go
// by it), and every resolver gets the host within, read as libcurl reads a
// URL's host.

#include "ahead/link_scan.h"
#include "ahead/list_hosts.h"
#include "fakes/fake_sockets.h"
#include "platform/resolver/address_name.h"
#include "platform/text/host_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace fathomer;

namespace {

// The host text the walk takes from the only link of `page`.
std::string hostTaken(const std::string& page) {
    LinkScan scan(page);
    const auto link = scan.next();
    return link ? std::string(link->host) : "(no link)";
}

} // namespace

TEST(HostText, LinksAsTheWalkTakesThemAndTheHostResolved) {
    const struct {
        const char* page;
        const char* taken;
        const char* resolved;
    } rows[] = {
        {"<a href=\"http://[2001:db8::1]/\">", "[2001:db8::1]", "2001:db8::1"},
        {"<a href=\"http://[2001:db8::1]:8080/\">", "[2001:db8::1]:8080", "2001:db8::1"},
        {"<a href=\"http://host:8080/\">", "host:8080", "host"},
        {"<a href=\"ftp://user:pw@host/\">", "user:pw@host", "host"},
        {"<a href=\"ftp://anonymous@ftp.example/\">", "anonymous@ftp.example", "ftp.example"},
        {"<a href=\"http://host:/\">", "host:", "host"},
        {"<a href=\"http://:8080/\">", ":8080", ""},
        {"<a href=\"http://user@[fd00::2]:21/\">", "user@[fd00::2]:21", "fd00::2"},
        {"<a href=\"http://mirror.example/pub/\">", "mirror.example", "mirror.example"},
        // A link without a path takes its closing quote into the text; the
        // host ends before it.
        {"<a href=\"http://127.0.0.5\">", "127.0.0.5\"", "127.0.0.5"},
        {"<a href='http://127.0.0.5'>", "127.0.0.5'", "127.0.0.5"},
        {"<a href=\"http://h.example:8080\"\n>", "h.example:8080\"\n", "h.example"},
        {"<a href=\"http://\">", "\"", ""},
        // libcurl ends the host at "?" and "#", so an "@" after them is no
        // user name's end.
        {"<a href=\"http://198.19.0.10#@198.19.0.12/ok\">", "198.19.0.10#@198.19.0.12",
         "198.19.0.10"},
        {"<a href=\"http://198.19.0.10?@198.19.0.12/ok\">", "198.19.0.10?@198.19.0.12",
         "198.19.0.10"},
        {"<a href=\"http://u@198.19.0.10?x\">", "u@198.19.0.10?x\"", "198.19.0.10"},
        // A page's UTF-8, byte by byte in the text, is resolved as its characters.
        {"<a href=\"http://m\xc3\xbc"
         "nchen.t/\">",
         "m\xc3\xbc"
         "nchen.t",
         "m\xc3\xbc"
         "nchen.t"},
        {"<a href=\"http://\xe6\x96\x87.t/\">", "\xe6\x96\x87.t", "\xe6\x96\x87.t"},
        {"<a href=\"http://\xc4\x81.t/\">", "\xc4\x81.t", "\xc4\x81.t"},
        // Bytes that are not UTF-8 stay one character each.
        {"<a href=\"http://caf\xe9.t/\">", "caf\xe9.t", "caf\xc3\xa9.t"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        const std::string taken = hostTaken(row.page);
        EXPECT_EQ(taken, row.taken);
        EXPECT_EQ(hostToResolve(hostTextOf(taken)).toUtf8().toStdString(), row.resolved);
    }
}

// A list's line gives the host text of its first word as a page's "http://"
// link to the word gives it, and that link is what a download fetches: one
// host a line, whatever the word holds.
TEST(HostText, AListLineGivesItsFirstWordsHostAndLink) {
    const struct {
        const char* list;
        std::vector<std::pair<std::string, std::string>> hosts; // text, link
    } rows[] = {
        {"a.example\n  b.example  more words\r\n\tc:8080\tx",
         {{"a.example", "http://a.example"},
          {"b.example", "http://b.example"},
          {"c:8080", "http://c:8080"}}},
        {"# none\n\n \t\r\n   #x y\n", {}},
        {"HTTPS://mirror.example/pub/f.iso\nftp://u@f.example/x",
         {{"mirror.example", "http://mirror.example/pub/f.iso"},
          {"u@f.example", "http://u@f.example/x"}}},
        // A later link in the word is none of this line's; nor is a second
        // scheme after the first.
        {"fast/http://mid/\nhttps://https://tie-a/\nftp://ftp://b/",
         {{"fast", "http://fast/"},
          {"https:", "http://https://tie-a/"},
          {"ftp:", "http://ftp://b/"}}},
        // A link ends before a quote; a word of a scheme alone has the blank
        // after the link as its host, as a page's has.
        {"q.example\"x\nhttp://\n", {{"q.example\"x", "http://q.example"}, {" ", "http://"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.list);
        ListHosts hosts(std::make_shared<const std::string>(row.list));
        std::vector<std::pair<std::string, std::string>> got;
        size_t ordinal = 0;
        while (const std::optional<SourcedHost> h = hosts.next()) {
            EXPECT_EQ(h->ordinal, ordinal++);
            got.emplace_back(h->host, h->linkOnward.substr(0, linkLength(h->linkOnward)));
        }
        EXPECT_EQ(got, row.hosts);
    }
    // A host longer than any name is taken by its start, as on a page.
    ListHosts longHost(std::make_shared<const std::string>(std::string(300, 'h') + "/p"));
    EXPECT_EQ(longHost.next()->host, std::string(kLongestHostTaken, 'h'));
}

// A port is read where the host is: the TCP probe knocks where the link says.
TEST(HostText, APortEndsWhereTheHostDoes) {
    const struct {
        const char* text;
        uint16_t port;
    } rows[] = {{"mirror:8080\"", 8080},       {"h:81?x=1", 81}, {"h:82#@other:83", 82},
                {"u:p@[fd00::2]:8443/", 8443}, {"h:80'", 80},    {"h", 0}};
    for (const auto& row : rows)
        EXPECT_EQ(portWithin(QString::fromLatin1(row.text)), row.port) << row.text;
}

TEST(HostText, TypedHostsAndAddressesWrittenOut) {
    const struct {
        const char* text;
        const char* resolved;
        bool atOnce; // an address written out, answered without a name service
        const char* inUrl;
    } rows[] = {
        {"2001:db8::1", "2001:db8::1", true, "[2001:db8::1]"}, // bare: its colons are no port
        {"[2001:db8::1]", "2001:db8::1", true, "[2001:db8::1]"},
        {"fd00::2", "fd00::2", true, "[fd00::2]"},
        {"::1", "::1", true, "[::1]"},
        {"198.18.0.1", "198.18.0.1", true, "198.18.0.1"},
        {"198.18.0.1:80", "198.18.0.1", true, "198.18.0.1"},
        {"mirror.example", "mirror.example", false, "mirror.example"},
        {"mirror.example/pub", "mirror.example", false, "mirror.example"},
        {"a:b:c", "a:b:c", false, "[a:b:c]"}, // neither a port nor an address: resolved as it is
        {"[fd00::2", "[fd00::2", false, "[fd00::2"},
        {"", "", false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const QString host = hostToResolve(QString::fromLatin1(row.text));
        EXPECT_EQ(host.toStdString(), row.resolved);
        EXPECT_EQ(writtenAsAddress(host), row.atOnce);
        EXPECT_EQ(urlHost(host).toStdString(), row.inUrl);
    }
}

// Every resolver, the fakes too, is handed the host alone: the rules are
// applied once, above them.
TEST(HostText, ResolversAreHandedTheHostAlone) {
    FakeSockets sockets;
    sockets.hosts.insert(QStringLiteral("h.t"), IpAddress(198, 18, 0, 7));
    sockets.hosts.insert(QString::fromUtf8("\xc4\x81.t"), IpAddress(198, 18, 0, 8));
    // As the real resolver reads an address written out.
    for (const char* mapped : {"::ffff:127.0.0.1", "::ffff:198.18.0.9"})
        sockets.hosts.insert(QString::fromLatin1(mapped),
                             *IpAddress::parse(QString::fromLatin1(mapped)));
    const struct {
        QString text;
        bool ok;
        IpAddress address;
        const char* detail; // of a text looked up nowhere
    } rows[] = {
        {QStringLiteral("u@h.t:81\""), true, IpAddress(198, 18, 0, 7), ""},
        {hostTextOf("\xc4\x81.t"), true, IpAddress(198, 18, 0, 8), ""},
        {QStringLiteral("::ffff:127.0.0.1"), true, IpAddress(127, 0, 0, 1), ""},
        {QStringLiteral("[::ffff:198.18.0.9]:80"), true, IpAddress(198, 18, 0, 9), ""},
        {QStringLiteral("user@"), false, {}, "No host name was given."},
        {QStringLiteral("\""), false, {}, "No host name was given."},
        {QStringLiteral("h\x01.t"), false, {}, "A host name cannot hold a control character."},
        // A control byte after the host's end is not resolved, so not refused.
        {QStringLiteral("h.t\"\n"), true, IpAddress(198, 18, 0, 7), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        sockets.lookups.clear();
        IpAddress address;
        EXPECT_EQ(sockets.gethostbyname(row.text, address), row.ok);
        const std::optional<Resolution> ahead = sockets.lookUp(row.text);
        ASSERT_TRUE(ahead);
        EXPECT_EQ(ahead->ok, row.ok);
        if (row.ok) {
            EXPECT_EQ(address, row.address);
            EXPECT_EQ(ahead->address, row.address);
            EXPECT_EQ(sockets.lookups.size(), 2);
        } else if (*row.detail) {
            EXPECT_EQ(sockets.lastErrorDetail().toStdString(), row.detail);
            EXPECT_EQ(ahead->detail.toStdString(), row.detail);
            EXPECT_EQ(sockets.WSAGetLastError(), wsa::kHostNotFound);
            EXPECT_TRUE(sockets.lookups.isEmpty()) << "no resolver was asked";
        }
    }
}
