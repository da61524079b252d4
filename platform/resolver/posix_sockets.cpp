#include "platform/resolver/sockets.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QUrl>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace fathomer {

namespace {

// The longest name DNS can carry.
constexpr int kMaxHostName = 253;

struct Lookup {
    int rc = 0;
    int sysErrno = 0;
    std::array<uint8_t, 4> address{};
};

Lookup resolve(const QByteArray& name) {
    Lookup out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    addrinfo* list = nullptr;
    out.rc = ::getaddrinfo(name.constData(), nullptr, &hints, &list);
    out.sysErrno = errno;
    if (out.rc == 0) {
        const auto* sin = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
        std::memcpy(out.address.data(), &sin->sin_addr, 4);
        ::freeaddrinfo(list);
    }
    return out;
}

// Runs the look-up on a worker thread and keeps the window's events flowing
// until it is done, so a slow name server never freezes the window.
Lookup resolveResponsively(const QByteArray& name) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return resolve(name);
    Lookup out;
    QEventLoop loop;
    // Joined however this scope is left, before the loop it reports to goes.
    std::jthread worker([&] {
        out = resolve(name);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return out;
}

int winsockNumber(int eai) {
    switch (eai) {
    case EAI_NONAME:
        return wsa::kHostNotFound;
    case EAI_AGAIN:
        return wsa::kTryAgain;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return wsa::kNoData;
    default:
        return wsa::kNoRecovery;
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

int PosixSockets::gethostname(char* buffer, int size) {
    if (::gethostname(buffer, static_cast<size_t>(size)) != 0 ||
        std::memchr(buffer, 0, static_cast<size_t>(size)) == nullptr) {
        lastError_ = wsa::kNoRecovery;
        lastDetail_ = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    return 0;
}

namespace {

// gethostbyname's look-up; `responsive` keeps the window's events flowing
// while it waits, which only its own thread may do.
Resolution lookUpName(const QString& name, bool responsive) {
    const qsizetype nul = name.indexOf(QChar(0));
    QString upToNul = nul < 0 ? name : name.left(nul);
    if (upToNul.isEmpty()) {
        // Winsock answers an empty name with the local host.
        char local[256] = {};
        if (::gethostname(local, sizeof local - 1) == 0)
            upToNul = QString::fromLocal8Bit(local);
    }
    const QByteArray wire = wireName(upToNul);
    if (wire.isEmpty() || wire.size() > kMaxHostName) {
        return {false,
                {},
                wsa::kHostNotFound,
                wire.isEmpty() ? QStringLiteral("No host name was given.")
                               : QStringLiteral("The host name is longer than the %1 characters "
                                                "a name can have.")
                                     .arg(kMaxHostName)};
    }
    const Lookup result = responsive ? resolveResponsively(wire) : resolve(wire);
    if (result.rc != 0)
        return {false,
                {},
                winsockNumber(result.rc),
                result.rc == EAI_SYSTEM ? QString::fromLocal8Bit(std::strerror(result.sysErrno))
                                        : QString::fromLocal8Bit(::gai_strerror(result.rc))};
    return {true, result.address, 0, {}};
}

} // namespace

bool PosixSockets::gethostbyname(const QString& name, std::array<uint8_t, 4>& address) {
    const Resolution r = lookUpName(name, true);
    lastError_ = r.error;
    lastDetail_ = r.detail;
    if (r.ok)
        address = r.address;
    return r.ok;
}

std::optional<Resolution> PosixSockets::lookUp(const QString& name) {
    return lookUpName(name, false);
}

} // namespace fathomer
