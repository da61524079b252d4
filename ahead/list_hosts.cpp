#include "ahead/list_hosts.h"

#include "platform/text/host_text.h"

#include <algorithm>

namespace fathomer {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The host text of a word whose link is empty ("http://" alone): a page's
// link ends at the blank after it, which the walk takes as the host's first
// byte whatever it is.
constexpr std::string_view kBlankHost = " ";

} // namespace

std::optional<SourcedHost> ListHosts::next() {
    const std::string_view list(*list_);
    while (at_ < list.size()) {
        const size_t end = std::min(list.find('\n', at_), list.size());
        std::string_view line = list.substr(at_, end - at_);
        at_ = end + 1;
        while (!line.empty() && isBlank(line.front()))
            line.remove_prefix(1);
        const std::string_view word = line.substr(
            0, static_cast<size_t>(std::find_if(line.begin(), line.end(), isBlank) - line.begin()));
        if (word.empty() || word.front() == '#')
            continue;
        const std::string_view link = linkOfListWord(word);
        link_.assign(kLinkPrefixes[0]).append(link);
        return SourcedHost{ordinal_++, 0,
                           link.empty() ? kBlankHost : link.substr(0, hostLength(link)), link_};
    }
    return std::nullopt;
}

} // namespace fathomer
