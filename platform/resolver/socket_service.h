#pragma once

#include "platform/net/ip_address.h"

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

// A host text, as the walk, a list or the user gave it, and the host it
// names (hostToResolve), which is what a resolver looks up. A resolver that
// hands the look-up on to another hands on the text.
struct HostName {
    QString text;
    QString host;
};

// The socket session and the resolver. What a host text names is read
// here, once, for every resolver (platform/text/host_text.h): a resolver is
// handed the host alone, and never a text that names none or holds a
// control character.
class SocketService {
public:
    virtual ~SocketService() = default;
    virtual int WSAStartup(uint16_t requestedVersion, WSADATA& data) = 0; // 0 on success
    virtual int WSACleanup() = 0;                                         // 0 or -1
    // Fills `buffer` with the NUL-terminated local host name; 0 or -1.
    int gethostname(char* buffer, int size) {
        refused_.reset();
        return localHostName(buffer, size);
    }
    // Resolves the host that the host text `text` names (an empty text is
    // the local host, as Winsock has it): an address written out is taken as
    // such, a name goes to the name service. An IPv4-mapped IPv6 address
    // comes back as the IPv4 address it maps, which is where its echoes go.
    // False on failure.
    bool gethostbyname(const QString& text, IpAddress& address);
    // The Winsock number of the last error.
    int WSAGetLastError() { return refused_ ? refused_->error : lastError(); }
    // The platform's own words for the last error, for a message box's detail.
    QString lastErrorDetail() { return refused_ ? refused_->detail : lastDetail(); }
    // Whether the last look-up failed for want of the system's resources
    // rather than for the name (see Resolution::outOfResources).
    bool lastErrorOutOfResources() { return !refused_ && lastOutOfResources(); }
    // The look-up gethostbyname makes for `text`, as one call that any thread
    // may make while others run: it pumps no events and keeps no last error.
    // For resolving names ahead of their turn; nothing where the service
    // cannot, and the name is then resolved at its turn.
    std::optional<Resolution> lookUp(const QString& text);
    // Whether lookUp answers `text` at once, from the text itself, asking no
    // one: such look-ups need no thread of their own to wait in.
    bool answersAtOnce(const QString& text) const;

protected:
    virtual int localHostName(char* buffer, int size) = 0;
    // The look-up of `name.host` (empty: the local host).
    virtual bool resolveHost(const HostName& name, IpAddress& address) = 0;
    virtual int lastError() = 0;
    virtual QString lastDetail() = 0;
    virtual bool lastOutOfResources() { return false; }
    virtual std::optional<Resolution> lookUpHost(const HostName& name) {
        (void)name;
        return std::nullopt;
    }
    virtual bool answersHostAtOnce(const HostName& name) const {
        (void)name;
        return false;
    }

private:
    std::optional<Resolution> refused_; // the last text refused before any look-up
};

// POSIX sockets and the name service. The look-up runs off the window's thread
// while the window's events are pumped, so a slow resolver never freezes it.
class PosixSockets final : public SocketService {
public:
    explicit PosixSockets(FamilyChoice family = FamilyChoice::Either) : family_(family) {}

    int WSAStartup(uint16_t requestedVersion, WSADATA& data) override;
    int WSACleanup() override;

protected:
    int localHostName(char* buffer, int size) override;
    bool resolveHost(const HostName& name, IpAddress& address) override;
    int lastError() override { return lastError_; }
    QString lastDetail() override { return lastDetail_; }
    bool lastOutOfResources() override { return lastOutOfResources_; }
    std::optional<Resolution> lookUpHost(const HostName& name) override;
    bool answersHostAtOnce(const HostName& name) const override;

private:
    FamilyChoice family_;
    int lastError_ = 0;
    QString lastDetail_;
    bool lastOutOfResources_ = false;
};

} // namespace fathomer
