#include "operations/host_list.h"

#include "ahead/link_scan.h"

#include <algorithm>
#include <cctype>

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
        std::string_view host = word;
        for (const std::string_view prefix : kLinkPrefixes)
            if (startsWithCaseless(host, prefix)) {
                host.remove_prefix(prefix.size());
                break;
            }
        page.append(kLinkPrefixes[0]).append(host).append(gap);
    }
    return page;
}

} // namespace fathomer
