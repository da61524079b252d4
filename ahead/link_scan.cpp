#include "ahead/link_scan.h"

namespace fathomer {

long selectNextHost(TextBuffer& buffer, std::string_view prefix) {
    const long position = buffer.Find(prefix);
    if (position == TextBuffer::kNotFound)
        return TextBuffer::kNotFound;
    const long host = position + static_cast<long>(prefix.size());
    buffer.setSelStart(host);
    buffer.setSelLength(buffer.size() - host);
    buffer.setSelLength(static_cast<long>(hostLength(buffer.SelText())));
    return host;
}

void consumeLink(TextBuffer& buffer, long host, std::string_view prefix) {
    buffer.setSelStart(0);
    buffer.setSelLength(host + static_cast<long>(prefix.size()));
    buffer.setSelText(" ");
}

LinkScan::LinkScan(std::shared_ptr<const std::string> page) : page_(std::move(page)) {
    buffer_.setText(page_);
}

std::optional<LinkScan::Link> LinkScan::next() {
    while (walk_ < kLinkPrefixes.size()) {
        const std::string_view prefix = kLinkPrefixes[walk_];
        const long at = selectNextHost(buffer_, prefix);
        if (at == TextBuffer::kNotFound) {
            if (++walk_ < kLinkPrefixes.size())
                buffer_.setText(page_);
            continue;
        }
        // The buffer holds at most a blank in front of the rest of the page,
        // and a host never begins at 0 once a link was consumed: what runs
        // from the host to the end is the page's own last bytes.
        const auto fromHost = static_cast<size_t>(buffer_.size() - at);
        const std::string_view host = std::string_view(*page_).substr(
            page_->size() - fromHost, static_cast<size_t>(buffer_.SelLength()));
        consumeLink(buffer_, at, prefix);
        return Link{ordinal_++, host};
    }
    return std::nullopt;
}

} // namespace fathomer
