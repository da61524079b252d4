#include "platform/icmp/icmp_socket.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace fathomer {

namespace {

// Refusals after which the other kind of socket may still be allowed.
bool datagramRefused(int e) {
    return e == EACCES    // this user's groups are outside net.ipv4.ping_group_range
           || e == EPERM; // a security policy said no
}
bool datagramUnsupported(int e) {
    return e == EAFNOSUPPORT || e == EPROTONOSUPPORT; // a kernel without ICMP datagram sockets
}
bool rawRefused(int e) {
    return e == EPERM || e == EACCES;
}

QString programPath() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// The path as a shell reads it, so the remedy can be pasted as it stands.
QString shellQuoted(const QString& text) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
           QLatin1Char('\'');
}

const QString kGroupsCause =
    QStringLiteral("the system allows unprivileged ICMP sockets only for the groups in "
                   "net.ipv4.ping_group_range");
const QString kRawCause =
    QStringLiteral("raw ICMP sockets need root or the CAP_NET_RAW capability");

const QString kSysctlRemedy = QStringLiteral(
    "To allow unprivileged ICMP sockets for every user, run:\n"
    "sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n"
    "(a file in /etc/sysctl.d/ with the line net.ipv4.ping_group_range = 0 2147483647 keeps "
    "it after a restart).");

// Raw sockets for this program alone; `lead` starts the sentence.
QString setcapRemedy(const char* lead, const QString& program) {
    return QLatin1String(lead) +
           QStringLiteral(" let this program alone open raw ICMP sockets, run:\n"
                          "sudo setcap cap_net_raw+ep ") +
           shellQuoted(program);
}

} // namespace

QString icmpRefusal(IcmpSocketKind wanted, int datagramError, int rawError,
                    const QString& program) {
    // A cause other than permission: say what the system said.
    int other = 0;
    if (datagramError != 0 && !datagramRefused(datagramError) &&
        !datagramUnsupported(datagramError))
        other = datagramError;
    else if (rawError != 0 && !rawRefused(rawError))
        other = rawError;
    if (other != 0)
        return QStringLiteral("The system could not open an ICMP socket: %1.")
            .arg(QString::fromLocal8Bit(std::strerror(other)));

    const bool unsupported = datagramUnsupported(datagramError);
    switch (wanted) {
    case IcmpSocketKind::Datagram:
        if (unsupported)
            return QStringLiteral("This system's kernel offers no unprivileged ICMP sockets.");
        return QStringLiteral("This user may not open ICMP sockets: ") + kGroupsCause +
               QStringLiteral(".\n\n") + kSysctlRemedy;
    case IcmpSocketKind::Raw:
        return QStringLiteral("This program may not open ICMP sockets: ") + kRawCause +
               QStringLiteral(".\n\n") + setcapRemedy("To", program);
    case IcmpSocketKind::Automatic:
        break;
    }
    if (unsupported)
        return QStringLiteral("This user may not send ICMP echoes: this system offers no "
                              "unprivileged ICMP sockets, and ") +
               kRawCause + QStringLiteral(".\n\n") + setcapRemedy("To", program);
    return QStringLiteral("This user may not send ICMP echoes: ") + kGroupsCause +
           QStringLiteral(", and ") + kRawCause + QStringLiteral(".\n\n") + kSysctlRemedy +
           QStringLiteral("\n\n") + setcapRemedy("Or, to", program);
}

std::optional<IcmpSocket> openIcmpSocket(IcmpSocketKind wanted, QString& whyNot,
                                         AddressFamily family) {
    const int domain = socketFamily(family);
    // The two protocol numbers are of different unnamed enums in the C library.
    const int protocol = family == AddressFamily::V6 ? static_cast<int>(IPPROTO_ICMPV6)
                                                     : static_cast<int>(IPPROTO_ICMP);
    int datagramError = 0;
    if (wanted != IcmpSocketKind::Raw) {
        const int fd = ::socket(domain, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
        if (fd >= 0)
            return IcmpSocket{UniqueFd(fd), IcmpSocketKind::Datagram, family};
        datagramError = errno;
        const bool tryRaw = wanted == IcmpSocketKind::Automatic &&
                            (datagramRefused(datagramError) || datagramUnsupported(datagramError));
        if (!tryRaw) {
            whyNot = icmpRefusal(wanted, datagramError, 0, programPath());
            errno = datagramError; // for whoever tells a shortage from a refusal
            return std::nullopt;
        }
    }
    const int fd = ::socket(domain, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd >= 0)
        return IcmpSocket{UniqueFd(fd), IcmpSocketKind::Raw, family};
    const int rawError = errno;
    whyNot = icmpRefusal(wanted, datagramError, rawError, programPath());
    errno = rawError;
    return std::nullopt;
}

} // namespace fathomer
