#include "fakes/fake_sockets.h"

#include "platform/resolver/address_name.h"
#include "platform/resolver/host_within.h"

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

int FakeSockets::gethostname(char* buffer, int size) {
    if (localName.isEmpty() || localName.size() >= size) {
        lastError_ = gethostnameError;
        lastDetail_.clear();
        return -1;
    }
    std::memcpy(buffer, localName.constData(), localName.size() + 1);
    return 0;
}

namespace {

// The key a name is known by: the host within it up to its first NUL, as
// the real resolver reads it; the local name for none.
QString keyOf(const QString& name, const QByteArray& localName) {
    const qsizetype nul = name.indexOf(QChar(0));
    const QString key = nul < 0 ? name : name.left(nul);
    return key.isEmpty() ? QString::fromLatin1(localName) : hostWithin(key);
}

} // namespace

bool FakeSockets::gethostbyname(const QString& name, IpAddress& address) {
    {
        const std::lock_guard lock(mutex_);
        lookups << name;
    }
    auto it = hosts.constFind(keyOf(name, localName));
    if (it == hosts.constEnd()) {
        lastError_ = lookupError;
        lastDetail_ = lookupDetail;
        return false;
    }
    address = *it;
    return true;
}

std::optional<Resolution> FakeSockets::lookUp(const QString& name) {
    const int now = ++lookUpsNow_;
    for (int most = mostLookUpsAtOnce;
         now > most && !mostLookUpsAtOnce.compare_exchange_weak(most, now);) {
    }
    {
        const std::lock_guard lock(mutex_);
        lookups << name;
    }
    if (lookUpTime.count() > 0 && !answersAtOnce(name))
        std::this_thread::sleep_for(lookUpTime);
    Resolution r;
    auto it = hosts.constFind(keyOf(name, localName));
    if (it == hosts.constEnd()) {
        r.error = lookupError;
        r.detail = lookupDetail;
    } else {
        r.ok = true;
        r.address = *it;
    }
    --lookUpsNow_;
    return r;
}

bool FakeSockets::answersAtOnce(const QString& name) const {
    return writtenAsAddress(name);
}

} // namespace fathomer
