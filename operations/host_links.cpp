#include "operations/host_links.h"

#include <algorithm>

namespace fathomer {

size_t linkLength(std::string_view text) {
    text = text.substr(0, kLongestLinkTaken);
    const auto end = std::find_if(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= ' ' || u == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
    });
    return static_cast<size_t>(end - text.begin());
}

void HostLinks::take(const QString& host, std::string_view link) {
    QString url = QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size()));
    url.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    links_.insert(host, url);
}

} // namespace fathomer
