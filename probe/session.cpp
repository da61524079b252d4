// The socket session, the local host name and the resolver.

#include "platform/text/visible_text.h"
#include "probe/probe.h"
#include "probe/vb_text.h"

#include <cstring>

namespace fathomer {

void Probe::vbWSAStartup(SocketService& sockets) {
    SocketResult = sockets.WSAStartup(0x0101, WinsockData);
    if (SocketResult != 0)
        message(QStringLiteral("WSock32.dll is not responding!"), kTitleSondrix);
    // A failed start leaves the record as the last good one filled it, so
    // the check below reads that (0.0 before any).
    const int major = LoByte(WinsockData.wVersion);
    const int minor = HiByte(WinsockData.wVersion);
    if (major < 1 || (major == 1 && minor < 1)) {
        MessageText = QStringLiteral("WinSock Version ") + plainDecimal(major) + QLatin1Char('.') +
                      plainDecimal(minor) + QStringLiteral(" is not supported ");
        message(MessageText, kTitleSondrix);
        svc.toolkit.endProgram();
    }
}

void Probe::vbWSACleanup(SocketService& sockets) {
    SocketResult = sockets.WSACleanup();
    if (SocketResult != 0) {
        MessageText = QStringLiteral("WSock32 Error - ") + plainDecimal(SocketResult) +
                      QStringLiteral(" occurred in Cleanup");
        message(MessageText, kTitleSondrix);
        svc.toolkit.endProgram();
    }
}

void Probe::vbGetHostName(SocketService& sockets) {
    // Room for any Linux host name (HOST_NAME_MAX is 64, plus its NUL).
    char buffer[256] = {};
    HostBuffer = QString(64, QChar(0));
    if (sockets.gethostname(buffer, sizeof buffer) != 0) {
        MessageText = QStringLiteral("WSock32 Error") + strForm(sockets.WSAGetLastError());
        message(MessageText, kTitleSondrix, sockets.lastErrorDetail());
        return;
    }
    showHost(QString::fromLocal8Bit(buffer, static_cast<qsizetype>(std::strlen(buffer))));
}

void Probe::vbGetHostByName(SocketService& sockets) {
    // The whole name goes to the resolver, however long; the resolver itself
    // refuses one that DNS cannot carry.
    measuredHost = host;
    HostBuffer = trimBlanks(measuredHost);
    IpAddress address;
    if (!sockets.gethostbyname(HostBuffer, address)) {
        resolveFailed = true;
        MessageText = QStringLiteral("Winsock Error") + strForm(sockets.WSAGetLastError());
        QString detail = sockets.lastErrorDetail();
        if (hostFromPage) {
            // No name longer than DNS allows is worth showing whole, and the
            // page's control characters show as escapes, so that the host
            // stays in its quotes on one line.
            constexpr int kLongest = 253;
            const QString host =
                visibleText(HostBuffer.size() > kLongest ? HostBuffer.left(kLongest) + QChar(0x2026)
                                                         : HostBuffer);
            const QString source =
                pageIsList ? QStringLiteral("The list names") : QStringLiteral("The page links to");
            detail = QStringLiteral("%1 \"%2\", which could not be resolved").arg(source, host) +
                     (detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + detail);
        }
        message(MessageText, kTitleSondrix, detail);
        return;
    }
    resolveFailed = false;
    destination = address;
    AddressBytes = address.v4Bytes();
    DestAddress = address.v4Value();
    showAddress(address.text());
}

} // namespace fathomer
