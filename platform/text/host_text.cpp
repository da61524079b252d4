#include "platform/text/host_text.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace fathomer {

namespace {

// What ends a host text: a path, the end of a tag or the start of the next,
// a blank.
constexpr std::array<bool, 256> kHostEnds = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'/', '>', '<', ' '})
        t[c] = true;
    return t;
}();

// The characters of `text` taken as bytes, when each is one (below 256),
// they hold a byte of 0x80 or more, and they are valid UTF-8: the text as
// those characters. Otherwise nothing changes.
QString decodedUtf8(const QString& text) {
    bool high = false;
    for (const QChar c : text) {
        if (c.unicode() > 0xff)
            return text;
        high = high || c.unicode() >= 0x80;
    }
    if (!high)
        return text;
    const QByteArray bytes = text.toLatin1();
    const QByteArrayView view(bytes);
    return view.isValidUtf8() ? QString::fromUtf8(bytes) : text;
}

} // namespace

size_t hostLength(std::string_view rest) {
    rest = rest.substr(0, kLongestHostTaken);
    if (rest.empty())
        return 0;
    size_t end = 1;
    while (end < rest.size() && !kHostEnds[static_cast<unsigned char>(rest[end])])
        ++end;
    return end;
}

QString hostTextOf(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

size_t linkLength(std::string_view text) {
    text = text.substr(0, kLongestLinkTaken);
    const auto end = std::find_if(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= ' ' || u == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
    });
    return static_cast<size_t>(end - text.begin());
}

namespace {

bool startsWithCaseless(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

std::string_view linkOfListWord(std::string_view word) {
    for (const std::string_view prefix : kLinkPrefixes)
        if (startsWithCaseless(word, prefix)) {
            word.remove_prefix(prefix.size());
            break;
        }
    // A link later in the word (in its path, say) would be a second host,
    // and what follows it is no part of this link.
    size_t end = word.size();
    for (size_t at = 1; at < end; ++at)
        for (const std::string_view prefix : kLinkPrefixes)
            if (startsWithCaseless(word.substr(at), prefix)) {
                end = at;
                break;
            }
    return word.substr(0, end);
}

namespace {

// The host and port a host text writes, as libcurl reads a URL's: slashes
// in front are no host's ("http:///x" is a link to x), and the text ends
// before a quote, "/", "?" or "#"; user information goes.
QString hostAndPort(const QString& text) {
    qsizetype begin = 0;
    while (begin < text.size() && text[begin] == QLatin1Char('/'))
        ++begin;
    qsizetype end = text.size();
    for (const char c : {'"', '\'', '/', '?', '#'})
        if (const qsizetype at = text.indexOf(QLatin1Char(c), begin); at >= 0)
            end = std::min(end, at);
    const QString authority = text.mid(begin, end - begin);
    return authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
}

} // namespace

QString hostToResolve(const QString& text) {
    QString host = hostAndPort(text);
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close >= 0)
            host = host.mid(1, close - 1);
    } else if (host.count(QLatin1Char(':')) == 1) {
        host.truncate(host.indexOf(QLatin1Char(':')));
    }
    return decodedUtf8(host);
}

uint16_t portWithin(const QString& text) {
    const QString host = hostAndPort(text);
    qsizetype colon = -1;
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close >= 0 && host.mid(close + 1).startsWith(QLatin1Char(':')))
            colon = close + 1;
    } else if (host.count(QLatin1Char(':')) == 1) {
        colon = host.indexOf(QLatin1Char(':'));
    }
    if (colon < 0)
        return 0;
    const QString digits = host.mid(colon + 1).trimmed();
    bool number = false;
    const int port = digits.toInt(&number);
    const bool allDigits =
        std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return number && allDigits && port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

QString urlHost(const QString& host) {
    return host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))
               ? QLatin1Char('[') + host + QLatin1Char(']')
               : host;
}

} // namespace fathomer
