#include "fakes/fake_sockets.h"

#include "platform/resolver/address_name.h"

#include <cstring>
#include <thread>

namespace fathomer {

int FakeSockets::WSAStartup(uint16_t, WSADATA& data) {
    ++startups;
    if (startupResult == 0)
        data.wVersion = data.wHighVersion = grantedVersion;
    return startupResult;
}

int FakeSockets::WSACleanup() {
    ++cleanups;
    return cleanupResult;
}

int FakeSockets::localHostName(char* buffer, int size) {
    if (localName.isEmpty() || localName.size() >= size) {
        lastError_ = gethostnameError;
        lastDetail_.clear();
        return -1;
    }
    std::memcpy(buffer, localName.constData(), localName.size() + 1);
    return 0;
}

namespace {

// The key a host is known by: itself; the local name for none.
QString keyOf(const QString& host, const QByteArray& localName) {
    return host.isEmpty() ? QString::fromLatin1(localName) : host;
}

} // namespace

void FakeSockets::note(const QString& name) {
    const std::lock_guard lock(mutex_);
    lookups << name;
}

Resolution FakeSockets::answer(const QString& name) const {
    auto it = hosts.constFind(keyOf(name, localName));
    if (it == hosts.constEnd())
        return {false, {}, lookupError, lookupDetail, lookupOutOfResources};
    return {true, *it, 0, {}};
}

bool FakeSockets::resolveHost(const HostName& name, IpAddress& address) {
    note(name.host);
    const Resolution r = answer(name.host);
    lastError_ = r.error;
    lastDetail_ = r.detail;
    lastOutOfResources_ = r.outOfResources;
    if (r.ok)
        address = r.address;
    return r.ok;
}

FakeSockets::~FakeSockets() {
    while (lookUpsNow_ > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::optional<Resolution> FakeSockets::lookUpHost(const HostName& name) {
    const int now = ++lookUpsNow_;
    for (int most = mostLookUpsAtOnce;
         now > most && !mostLookUpsAtOnce.compare_exchange_weak(most, now);) {
    }
    note(name.host);
    if (lookUpTime.count() > 0 && !answersHostAtOnce(name))
        std::this_thread::sleep_for(lookUpTime);
    const Resolution r = answer(name.host);
    --lookUpsNow_;
    return r;
}

bool FakeSockets::answersHostAtOnce(const HostName& name) const {
    return writtenAsAddress(name.host);
}

} // namespace fathomer
