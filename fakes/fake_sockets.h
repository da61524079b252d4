#pragma once

#include "platform/resolver/socket_service.h"

#include <QHash>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <mutex>

namespace fathomer {

// A resolver that knows only the names it is given.
class FakeSockets final : public SocketService {
public:
    FakeSockets() = default;
    // Waits for look-ups that the work ahead abandoned and that still sleep
    // here: they end in the background, after the walk.
    ~FakeSockets() override;
    QHash<QString, IpAddress> hosts;
    QByteArray localName = "localbox"; // empty: gethostname fails
    int startupResult = 0;
    uint16_t grantedVersion = 0x0101;
    int cleanupResult = 0;
    int lookupError = wsa::kHostNotFound; // reported for unknown names
    QString lookupDetail;                 // and the resolver's words for it
    bool lookupOutOfResources = false;    // and whether the system ran short
    int gethostnameError = 10093;         // WSANOTINITIALISED
    QStringList lookups;                  // every host looked up, as the resolver is handed it
    int startups = 0;
    int cleanups = 0;
    // Look-ups ahead of their turn: how long each takes (a name written as
    // an address none), and the most that were under way at once.
    std::chrono::microseconds lookUpTime{0};
    std::atomic<int> mostLookUpsAtOnce{0};

    int WSAStartup(uint16_t requestedVersion, WSADATA& data) override;
    int WSACleanup() override;

protected:
    int localHostName(char* buffer, int size) override;
    bool resolveHost(const HostName& name, IpAddress& address) override;
    int lastError() override { return lastError_; }
    QString lastDetail() override { return lastDetail_; }
    bool lastOutOfResources() override { return lastOutOfResources_; }
    // Answers as gethostbyname would, from any thread.
    std::optional<Resolution> lookUpHost(const HostName& name) override;
    // As the real resolver: a host written as an address, at once.
    bool answersHostAtOnce(const HostName& name) const override;

private:
    void note(const QString& name);
    Resolution answer(const QString& name) const;

    int lastError_ = 0;
    QString lastDetail_;
    bool lastOutOfResources_ = false;
    std::mutex mutex_; // lookups, from the threads that look up ahead
    std::atomic<int> lookUpsNow_{0};
};

} // namespace fathomer
