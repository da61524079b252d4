#include "platform/resolver/socket_service.h"

#include "platform/text/host_text.h"
#include "platform/text/visible_text.h"

namespace fathomer {

namespace {

// Why `text` is looked up nowhere: it names no host, or its host holds a
// control character, a NUL included (read as a C string, or handed to a
// name server, it would name another one: what comes before its NUL, or the
// local host for a name that begins with one). Nothing for a host to look up.
std::optional<Resolution> refusal(const QString& text, const QString& host) {
    if (!text.isEmpty() && host.isEmpty())
        return Resolution{false, {}, wsa::kHostNotFound, QStringLiteral("No host name was given.")};
    if (holdsControlCharacter(host))
        return Resolution{false,
                          {},
                          wsa::kHostNotFound,
                          QStringLiteral("A host name cannot hold a control character.")};
    return std::nullopt;
}

} // namespace

bool SocketService::gethostbyname(const QString& text, IpAddress& address) {
    const QString host = hostToResolve(text);
    refused_ = refusal(text, host);
    if (refused_)
        return false;
    IpAddress found;
    if (!resolveHost({text, host}, found))
        return false;
    address = found.unmapped();
    return true;
}

std::optional<Resolution> SocketService::lookUp(const QString& text) {
    const QString host = hostToResolve(text);
    if (std::optional<Resolution> refused = refusal(text, host))
        return refused;
    std::optional<Resolution> r = lookUpHost({text, host});
    if (r && r->ok)
        r->address = r->address.unmapped();
    return r;
}

bool SocketService::answersAtOnce(const QString& text) const {
    const QString host = hostToResolve(text);
    return refusal(text, host) || answersHostAtOnce({text, host});
}

} // namespace fathomer
