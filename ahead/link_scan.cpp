#include "ahead/link_scan.h"

#include "platform/text/text_buffer.h"

namespace fathomer {

namespace {

// What ends a host: a path, the end of a tag or the start of the next, a blank.
constexpr std::array<bool, 256> kHostEnds = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'/', '>', '<', ' '})
        t[c] = true;
    return t;
}();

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

std::optional<LinkScan::Link> LinkScan::next() {
    while (walk_ < kLinkPrefixes.size()) {
        const std::string_view prefix = kLinkPrefixes[walk_];
        // The walk's buffer is a blank followed by the page from from_ on; no
        // prefix begins with a blank, so the search sees the page alone.
        const size_t found = findIgnoringCase(page_.substr(from_), prefix);
        if (found == std::string_view::npos) {
            ++walk_;
            from_ = 0;
            continue;
        }
        const size_t h = from_ + found + prefix.size();
        const std::string_view host = page_.substr(h, hostLength(page_.substr(h)));
        // The walk consumes up to L bytes past the host's first byte.
        from_ = std::min(h + prefix.size(), page_.size());
        return Link{ordinal_++, host};
    }
    return std::nullopt;
}

} // namespace fathomer
