#include "operations/host_list.h"

#include "ahead/link_scan.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace fathomer {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool startsWithCaseless(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

std::string pageOfHostList(std::string_view list) {
    // Blanks enough after each host that the walk, which consumes a few
    // bytes past a host's start with it, never consumes the next link.
    const std::string gap(kLinkPrefixes[0].size() + 1, ' ');
    std::string page;
    while (!list.empty()) {
        const size_t end = std::min(list.find('\n'), list.size());
        std::string_view line = list.substr(0, end);
        list.remove_prefix(std::min(end + 1, list.size()));
        while (!line.empty() && isBlank(line.front()))
            line.remove_prefix(1);
        const std::string_view word =
            line.substr(0, std::find_if(line.begin(), line.end(), isBlank) - line.begin());
        if (word.empty() || word.front() == '#')
            continue;
        page.append(kLinkPrefixes[0]).append(linkOfListWord(word)).append(gap);
    }
    return page;
}

std::string_view linkOfListWord(std::string_view word) {
    for (const std::string_view prefix : kLinkPrefixes)
        if (startsWithCaseless(word, prefix)) {
            word.remove_prefix(prefix.size());
            break;
        }
    // A line names one host: a link later in the word (in its path, say)
    // would be a second one, and what follows it is no part of this link.
    size_t end = word.size();
    for (size_t at = 1; at < end; ++at)
        for (const std::string_view prefix : kLinkPrefixes)
            if (startsWithCaseless(word.substr(at), prefix)) {
                end = at;
                break;
            }
    return word.substr(0, end);
}

HostListRead readHostList(std::FILE* in, size_t most) {
    std::string bytes;
    char chunk[1 << 16];
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, in);
        if (bytes.size() + n > most) {
            constexpr size_t kMiB = size_t{1} << 20;
            return {std::nullopt,
                    most % kMiB == 0
                        ? QStringLiteral("the list is larger than %1 MiB").arg(most / kMiB)
                        : QStringLiteral("the list is larger than %1 bytes").arg(most)};
        }
        bytes.append(chunk, n);
        if (n < sizeof chunk) {
            if (std::ferror(in))
                return {std::nullopt, QString::fromLocal8Bit(std::strerror(errno))};
            return {std::move(bytes), {}};
        }
    }
}

} // namespace fathomer
