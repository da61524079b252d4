// What a link's host text is, and what of it is resolved: the text the walk
// takes stays as the page writes it (the history and the duplicate check go
// by it), and the resolver gets the host within.

#include "ahead/link_scan.h"
#include "platform/resolver/address_name.h"
#include "platform/resolver/host_within.h"

#include <gtest/gtest.h>

#include <string>

using namespace fathomer;

namespace {

// The host text the walk takes from the only link of `page`.
std::string hostTaken(const std::string& page) {
    LinkScan scan(page);
    const auto link = scan.next();
    return link ? std::string(link->host) : "(no link)";
}

} // namespace

TEST(HostWithin, LinksAsTheWalkTakesThemAndTheHostResolved) {
    const struct {
        const char* link;
        const char* taken;
        const char* resolved;
    } rows[] = {
        {"http://[2001:db8::1]/", "[2001:db8::1]", "2001:db8::1"},
        {"http://[2001:db8::1]:8080/", "[2001:db8::1]:8080", "2001:db8::1"},
        {"http://host:8080/", "host:8080", "host"},
        {"ftp://user:pw@host/", "user:pw@host", "host"},
        {"ftp://anonymous@ftp.example/", "anonymous@ftp.example", "ftp.example"},
        {"http://host:/", "host:", "host"},
        {"http://:8080/", ":8080", ""},
        {"http://user@[fd00::2]:21/", "user@[fd00::2]:21", "fd00::2"},
        {"http://mirror.example/pub/", "mirror.example", "mirror.example"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.link);
        const std::string taken = hostTaken(std::string("<a href=\"") + row.link + "\">x</a>");
        EXPECT_EQ(taken, row.taken);
        EXPECT_EQ(hostWithin(QString::fromStdString(taken)).toStdString(), row.resolved);
    }
}

TEST(HostWithin, TypedHostsAndAddressesWrittenOut) {
    const struct {
        const char* text;
        const char* resolved;
        bool atOnce; // an address written out, answered without a name service
    } rows[] = {
        {"2001:db8::1", "2001:db8::1", true}, // bare: its colons are no port
        {"[2001:db8::1]", "2001:db8::1", true},
        {"fd00::2", "fd00::2", true},
        {"::1", "::1", true},
        {"198.18.0.1", "198.18.0.1", true},
        {"198.18.0.1:80", "198.18.0.1", true},
        {"mirror.example", "mirror.example", false},
        {"a:b:c", "a:b:c", false}, // neither a port nor an address: resolved as it is
        {"[fd00::2", "[fd00::2", false},
        {"", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(hostWithin(QString::fromLatin1(row.text)).toStdString(), row.resolved);
        EXPECT_EQ(writtenAsAddress(QString::fromLatin1(row.text)), row.atOnce);
    }
}
