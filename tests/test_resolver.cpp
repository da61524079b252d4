// The resolver: an address in numbers is read at once, a name is looked up
// off the window's thread while the window's events flow.

#include "platform/sockets.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

using namespace fathomer;

namespace {

struct Resolved {
    bool ok = false;
    std::array<uint8_t, 4> address{};
    bool eventsFlowed = false; // an event pending before the look-up ran during it
};

Resolved resolve(const QString& name) {
    PosixSockets sockets;
    Resolved r;
    bool handled = false;
    QTimer::singleShot(0, [&handled] { handled = true; });
    r.ok = sockets.gethostbyname(name, r.address);
    r.eventsFlowed = handled;
    QCoreApplication::processEvents(); // the event, if it is still waiting
    return r;
}

} // namespace

TEST(Resolver, AddressesInNumbersAreReadAtOnceAsTheResolverReadsThem) {
    struct Case {
        const char* name;
        std::array<uint8_t, 4> address;
    };
    const Case cases[] = {
        {"127.0.0.1", {127, 0, 0, 1}},  {"198.18.3.250", {198, 18, 3, 250}},
        {"127.1", {127, 0, 0, 1}},      // the short forms inet_aton reads
        {"0x7f.0.0.2", {127, 0, 0, 2}}, // hexadecimal parts
        {"2130706435", {127, 0, 0, 3}}, // one 32-bit number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Resolved r = resolve(QString::fromLatin1(c.name));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.address, c.address);
        EXPECT_FALSE(r.eventsFlowed) << "nothing to wait for, so no event loop";
    }
}

TEST(Resolver, NamesAreLookedUpWhileEventsFlow) {
    // localhost is in /etc/hosts: no name server is asked.
    const Resolved r = resolve(QStringLiteral("localhost"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.address[0], 127);
    EXPECT_TRUE(r.eventsFlowed);
}
