#include "platform/fakes/fake_sockets.h"

#include <cstring>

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
        return -1;
    }
    std::memcpy(buffer, localName.constData(), localName.size() + 1);
    return 0;
}

bool FakeSockets::gethostbyname(const QString& name, std::array<uint8_t, 4>& address) {
    lookups << name;
    const qsizetype nul = name.indexOf(QChar(0));
    QString key = nul < 0 ? name : name.left(nul);
    if (key.isEmpty())
        key = QString::fromLatin1(localName);
    auto it = hosts.constFind(key);
    if (it == hosts.constEnd()) {
        lastError_ = lookupError;
        return false;
    }
    address = *it;
    return true;
}

} // namespace fathomer
