#pragma once

#include "platform/resolver/sockets.h"

#include <QHash>
#include <QStringList>

namespace fathomer {

// A resolver that knows only the names it is given.
class FakeSockets final : public SocketService {
public:
    QHash<QString, std::array<uint8_t, 4>> hosts;
    QByteArray localName = "localbox"; // empty: gethostname fails
    int startupResult = 0;
    uint16_t grantedVersion = 0x0101;
    int cleanupResult = 0;
    int lookupError = wsa::kHostNotFound; // reported for unknown names
    int gethostnameError = 10093;         // WSANOTINITIALISED
    QStringList lookups;                  // every name asked for, as passed
    int startups = 0;
    int cleanups = 0;

    int WSAStartup(uint16_t requestedVersion, WSADATA& data) override;
    int WSACleanup() override;
    int gethostname(char* buffer, int size) override;
    bool gethostbyname(const QString& name, std::array<uint8_t, 4>& address) override;
    int WSAGetLastError() override { return lastError_; }
    QString lastErrorDetail() override { return {}; }

private:
    int lastError_ = 0;
};

} // namespace fathomer
