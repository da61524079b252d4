#pragma once

#include "platform/net/ip_address.h"
#include "platform/text/visible_text.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace fathomer {

// Winsock's session record; the program reads only wVersion
// (low byte major, high byte minor).
struct WSADATA {
    uint16_t wVersion = 0;
    uint16_t wHighVersion = 0;
};

// Last-error numbers in Winsock's own numbering, so messages read as users of
// the Windows program expect.
namespace wsa {
inline constexpr int kHostNotFound = 11001; // WSAHOST_NOT_FOUND
inline constexpr int kTryAgain = 11002;     // WSATRY_AGAIN
inline constexpr int kNoRecovery = 11003;   // WSANO_RECOVERY
inline constexpr int kNoData = 11004;       // WSANO_DATA
} // namespace wsa

// One look-up's answer, as gethostbyname gives it.
struct Resolution {
    bool ok = false;
    IpAddress address; // when ok
    int error = 0;     // otherwise the Winsock number WSAGetLastError gives
    QString detail;    // and what lastErrorDetail gives
    // The system had no descriptor, thread or memory to spare for the
    // look-up: it says nothing of the name, which may well resolve.
    bool outOfResources = false;
};

// Which address of a name is measured.
enum class FamilyChoice {
    Either, // the first IPv4 address in the name service's order; with none, the first IPv6 one
    V4,     // the first IPv4 address only
    V6,     // the first IPv6 address only
};

// The failure every resolver gives at once for a name holding a control
// character, a NUL included: it names no host. Read as a C string, or handed
// to a name server, it would name another one (what comes before its NUL, or
// the local host for a name that begins with one).
inline std::optional<Resolution> refusedName(const QString& name) {
    if (!holdsControlCharacter(name))
        return std::nullopt;
    return Resolution{false,
                      {},
                      wsa::kHostNotFound,
                      QStringLiteral("A host name cannot hold a control character.")};
}

// The socket session and the resolver.
class SocketService {
public:
    virtual ~SocketService() = default;
    virtual int WSAStartup(uint16_t requestedVersion, WSADATA& data) = 0; // 0 on success
    virtual int WSACleanup() = 0;                                         // 0 or -1
    // Fills `buffer` with the NUL-terminated local host name; 0 or -1.
    virtual int gethostname(char* buffer, int size) = 0;
    // Resolves the host within `name` (see host_within.h; an empty name is
    // the local host, as Winsock has it; one that refusedName refuses is
    // none): an address written out is taken as such, a name goes to the
    // name service and its address is chosen as the service's FamilyChoice
    // says. False on failure.
    virtual bool gethostbyname(const QString& name, IpAddress& address) = 0;
    virtual int WSAGetLastError() = 0;
    // The platform's own words for the last error, for a message box's detail.
    virtual QString lastErrorDetail() = 0;
    // Whether the last look-up failed for want of the system's resources
    // rather than for the name (see Resolution::outOfResources).
    virtual bool lastErrorOutOfResources() { return false; }
    // The look-up gethostbyname makes for `name`, as one call that any thread
    // may make while others run: it pumps no events and keeps no last error.
    // For resolving names ahead of their turn; nothing where the service
    // cannot, and the name is then resolved at its turn.
    virtual std::optional<Resolution> lookUp(const QString& name) {
        (void)name;
        return std::nullopt;
    }
    // Whether lookUp answers `name` at once, from the name itself, asking no
    // one: such look-ups need no thread of their own to wait in.
    virtual bool answersAtOnce(const QString& name) const {
        (void)name;
        return false;
    }
};

// POSIX sockets and the name service. The look-up runs off the window's thread
// while the window's events are pumped, so a slow resolver never freezes it.
class PosixSockets final : public SocketService {
public:
    explicit PosixSockets(FamilyChoice family = FamilyChoice::Either) : family_(family) {}

    int WSAStartup(uint16_t requestedVersion, WSADATA& data) override;
    int WSACleanup() override;
    int gethostname(char* buffer, int size) override;
    bool gethostbyname(const QString& name, IpAddress& address) override;
    int WSAGetLastError() override { return lastError_; }
    QString lastErrorDetail() override { return lastDetail_; }
    bool lastErrorOutOfResources() override { return lastOutOfResources_; }
    std::optional<Resolution> lookUp(const QString& name) override;
    bool answersAtOnce(const QString& name) const override;

private:
    FamilyChoice family_;
    int lastError_ = 0;
    QString lastDetail_;
    bool lastOutOfResources_ = false;
};

} // namespace fathomer
