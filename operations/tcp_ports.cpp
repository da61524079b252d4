#include "operations/tcp_ports.h"

#include "ahead/link_scan.h"
#include "platform/tcp/tcp_echo.h"
#include "platform/text/text_buffer.h"
#include "probe/vb_text.h"

#include <algorithm>
#include <memory>
#include <string>

namespace fathomer {

namespace {

constexpr uint16_t kHttpPort = 80;

} // namespace

void LinkPorts::readPage(std::string_view page) {
    const auto bytes = std::make_shared<const std::string>(page);
    for (const std::string_view prefix : kLinkPrefixes) {
        TextBuffer buffer;
        buffer.setText(bytes);
        const uint16_t port =
            portOfScheme(QString::fromLatin1(prefix.data(), prefix.size() - 3)); // "://"
        for (long at; (at = selectNextHost(buffer, prefix)) != TextBuffer::kNotFound;) {
            const std::string_view host = buffer.SelText();
            const QString text =
                trimBlanks(QString::fromLatin1(host.data(), static_cast<qsizetype>(host.size())));
            if (!text.isEmpty() && !schemePorts_.contains(text))
                schemePorts_.insert(text, port);
            consumeLink(buffer, at, prefix);
        }
    }
}

uint16_t LinkPorts::portOfText(const QString& hostText) const {
    if (everyHost_ != 0)
        return everyHost_;
    if (const uint16_t own = portWithin(hostText))
        return own;
    return schemePorts_.value(trimBlanks(hostText), kHttpPort);
}

void LinkPorts::resolved(const QString& hostText, const IpAddress& address) {
    const uint16_t port = portOfText(hostText);
    const std::lock_guard lock(mutex_);
    byAddress_.try_emplace(address, port);
}

uint16_t LinkPorts::portOf(const IpAddress& address) const {
    if (everyHost_ != 0)
        return everyHost_;
    const std::lock_guard lock(mutex_);
    const auto at = byAddress_.find(address);
    return at == byAddress_.end() ? kHttpPort : at->second;
}

bool PortNotingSockets::resolveHost(const HostName& name, IpAddress& address) {
    const bool ok = inner_.gethostbyname(name.text, address);
    if (ok)
        ports_.resolved(name.text, address);
    return ok;
}

std::optional<Resolution> PortNotingSockets::lookUpHost(const HostName& name) {
    std::optional<Resolution> answer = inner_.lookUp(name.text);
    if (answer && answer->ok)
        ports_.resolved(name.text, answer->address);
    return answer;
}

} // namespace fathomer
