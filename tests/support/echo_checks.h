#pragma once

// Small helpers for tests of the real echo backend.

#include "platform/icmp/linux_echo.h"
#include "support/netns.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <string>

// Skips the test where network namespaces cannot be built.
#define SKIP_WITHOUT_NAMESPACES()                                                                  \
    do {                                                                                           \
        if (const std::string why = testnet::whyNoNamespaces(); !why.empty())                      \
            GTEST_SKIP() << why;                                                                   \
    } while (0)

namespace testrig {

// An address written out (dotted or IPv6), as the engine hands it over.
inline fathomer::IpAddress inet(const char* text) {
    return fathomer::IpAddress::parse(QString::fromLatin1(text)).value_or(fathomer::IpAddress());
}

inline std::string dotted(const fathomer::IpAddress& a) {
    return a.text().toStdString();
}

inline const char* kindName(fathomer::IcmpSocketKind kind) {
    switch (kind) {
    case fathomer::IcmpSocketKind::Datagram:
        return "datagram";
    case fathomer::IcmpSocketKind::Raw:
        return "raw";
    case fathomer::IcmpSocketKind::Automatic:
        break;
    }
    return "automatic";
}

// The default request: 32 characters of the pattern.
inline constexpr std::string_view kPayload32 = "abcdefghijklmnopqrstuvwabcdefghi";

// One echo; the answer is meaningful only when the count is 1.
struct Echo {
    int count = 0;
    fathomer::EchoAnswer answer;
};

inline Echo echoOnce(fathomer::EchoHandle& handle, const char* to, uint8_t ttl = 64,
                     int timeoutMs = 2700, std::string_view payload = kPayload32) {
    Echo e;
    e.count = handle.sendEcho(inet(to), payload, {ttl, 0, 0}, e.answer, timeoutMs);
    return e;
}

} // namespace testrig
