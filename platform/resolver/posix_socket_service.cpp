#include "platform/resolver/socket_service.h"

#include "platform/resolver/address_name.h"
#include "platform/threads/off_window_thread.h"

#include <QUrl>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace fathomer {

namespace {

// The longest name DNS can carry.
constexpr int kMaxHostName = 253;

struct Lookup {
    int herr = 0; // h_errno's value; 0 on success
    int sysErrno = 0;
    IpAddress address;
};

// gethostbyname2_r hands the addresses over in the name service's own order
// (the hosts file's, the name server's answer), where getaddrinfo would sort
// them by RFC 6724 and gai.conf; the first is the one a user expects.
Lookup resolveFamily(const QByteArray& name, AddressFamily family) {
    Lookup out;
    const int af = socketFamily(family);
    const int length = family == AddressFamily::V6 ? 16 : 4;
    std::vector<char> scratch(1024);
    for (;;) {
        hostent entry{};
        hostent* found = nullptr;
        const int rc = ::gethostbyname2_r(name.constData(), af, &entry, scratch.data(),
                                          scratch.size(), &found, &out.herr);
        if (rc == ERANGE && scratch.size() < (1u << 20)) {
            scratch.resize(scratch.size() * 4);
            continue;
        }
        out.sysErrno = rc;
        if (found && found->h_addrtype == af && found->h_length == length &&
            found->h_addr_list[0]) {
            if (family == AddressFamily::V6) {
                IpAddress::V6Bytes bytes;
                std::memcpy(bytes.data(), found->h_addr_list[0], bytes.size());
                out.address = IpAddress::v6(bytes);
            } else {
                IpAddress::V4Bytes bytes;
                std::memcpy(bytes.data(), found->h_addr_list[0], bytes.size());
                out.address = IpAddress::v4(bytes);
            }
            out.herr = 0;
        } else if (out.herr == 0) {
            out.herr = HOST_NOT_FOUND;
        }
        return out;
    }
}

// A name with an IPv4 address is measured there, as ever; only a name for
// which none is found is looked for again among IPv6 addresses (a name in
// the hosts file with an IPv6 address alone is found so even when the name
// server cannot be reached). Where neither is found, the IPv4 look-up's
// error is the one reported.
Lookup resolve(const QByteArray& name, FamilyChoice choice) {
    if (choice == FamilyChoice::V6)
        return resolveFamily(name, AddressFamily::V6);
    const Lookup v4 = resolveFamily(name, AddressFamily::V4);
    if (choice == FamilyChoice::V4 || v4.herr == 0)
        return v4;
    const Lookup v6 = resolveFamily(name, AddressFamily::V6);
    return v6.herr == 0 ? v6 : v4;
}

// The resolver's error numbers are Winsock's, less 11000.
int winsockNumber(int herr) {
    switch (herr) {
    case HOST_NOT_FOUND:
        return wsa::kHostNotFound;
    case TRY_AGAIN:
        return wsa::kTryAgain;
    case NO_DATA:
        return wsa::kNoData;
    default:
        return wsa::kNoRecovery;
    }
}

// In getaddrinfo's words, which say more than hstrerror's.
QString reason(const Lookup& l) {
    switch (l.herr) {
    case HOST_NOT_FOUND:
        return QString::fromLocal8Bit(::gai_strerror(EAI_NONAME));
    case TRY_AGAIN:
        return QString::fromLocal8Bit(::gai_strerror(EAI_AGAIN));
    case NO_DATA:
        return QString::fromLocal8Bit(::gai_strerror(EAI_NODATA));
    case NETDB_INTERNAL:
        if (l.sysErrno != 0)
            return QString::fromLocal8Bit(std::strerror(l.sysErrno));
        [[fallthrough]];
    default:
        return QString::fromLocal8Bit(::gai_strerror(EAI_FAIL));
    }
}

// Whether the look-up failed in the system, for want of descriptors, threads
// or memory, before the name service could say anything of the name.
bool outOfResources(const Lookup& l) {
    if (l.herr != NETDB_INTERNAL)
        return false;
    switch (l.sysErrno) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOBUFS:
    case EAGAIN:
        return true;
    default:
        return false;
    }
}

// The name as 8-bit characters: ASCII as it stands, anything else through
// IDNA, the way a browser would send it.
QByteArray wireName(const QString& name) {
    bool ascii = true;
    for (QChar c : name)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return name.toLatin1();
    const QByteArray ace = QUrl::toAce(name);
    return ace.isEmpty() ? name.toUtf8() : ace;
}

} // namespace

int PosixSockets::WSAStartup(uint16_t, WSADATA& data) {
    // There is no session to start on POSIX; grant what was asked for.
    data.wVersion = 0x0101;
    data.wHighVersion = 0x0101;
    return 0;
}

int PosixSockets::WSACleanup() {
    return 0;
}

int PosixSockets::localHostName(char* buffer, int size) {
    if (::gethostname(buffer, static_cast<size_t>(size)) != 0 ||
        std::memchr(buffer, 0, static_cast<size_t>(size)) == nullptr) {
        lastError_ = wsa::kNoRecovery;
        lastDetail_ = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    return 0;
}

namespace {

// The look-up of a host alone (empty: the local host); `responsive` keeps the window's events
// flowing while it waits, which only its own thread may do.
Resolution lookUpName(const QString& name, FamilyChoice choice, bool responsive) {
    QString host = name;
    if (host.isEmpty()) {
        // Winsock answers an empty name with the local host.
        char local[256] = {};
        if (::gethostname(local, sizeof local - 1) == 0)
            host = QString::fromLocal8Bit(local);
    }
    // An address written out is the address, whatever family is chosen for
    // names. A dotted one goes to gethostbyname2_r as it always has (which
    // reads it the same way), unless only IPv6 look-ups are asked for.
    if (const auto literal = IpAddress::parse(host);
        literal && (literal->isV6() || choice == FamilyChoice::V6))
        return {true, *literal, 0, {}};
    const QByteArray wire = wireName(host);
    if (wire.isEmpty() || wire.size() > kMaxHostName) {
        return {false,
                {},
                wsa::kHostNotFound,
                wire.isEmpty() ? QStringLiteral("No host name was given.")
                               : QStringLiteral("The host name is longer than the %1 characters "
                                                "a name can have.")
                                     .arg(kMaxHostName)};
    }
    const Lookup result =
        responsive ? offWindowThread([&] { return resolve(wire, choice); }) : resolve(wire, choice);
    if (result.herr != 0)
        return {false, {}, winsockNumber(result.herr), reason(result), outOfResources(result)};
    return {true, result.address, 0, {}};
}

} // namespace

bool PosixSockets::resolveHost(const HostName& name, IpAddress& address) {
    const Resolution r = lookUpName(name.host, family_, true);
    lastError_ = r.error;
    lastDetail_ = r.detail;
    lastOutOfResources_ = r.outOfResources;
    if (r.ok)
        address = r.address;
    return r.ok;
}

std::optional<Resolution> PosixSockets::lookUpHost(const HostName& name) {
    // The work ahead looks up every host of a page: one written as an
    // address in the strict form is that address, as gethostbyname2_r reads
    // it too, but without the resolver reading its configuration for each.
    if (const auto literal = IpAddress::parse(name.host))
        return Resolution{true, *literal, 0, {}};
    return lookUpName(name.host, family_, false);
}

bool PosixSockets::answersHostAtOnce(const HostName& name) const {
    return writtenAsAddress(name.host);
}

} // namespace fathomer
