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

LinkScan::LinkScan(std::shared_ptr<const std::string> page, const LinkBuffers& buffers)
    : page_(std::move(page)), buffers_{&buffers.http, &buffers.ftp, &buffers.https} {}

LinkScan::LinkScan(std::shared_ptr<const std::string> page)
    : page_(std::move(page)), buffers_{&own_[0], &own_[1], &own_[2]} {
    for (TextBuffer& buffer : own_)
        buffer.setText(page_);
}

std::optional<SourcedHost> LinkScan::next() {
    for (; pass_ < kLinkPrefixes.size(); ++pass_) {
        TextBuffer& buffer = *buffers_[pass_];
        const std::string_view prefix = kLinkPrefixes[pass_];
        const long at = selectNextHost(buffer, prefix);
        if (at == TextBuffer::kNotFound)
            continue;
        // The buffer holds at most a blank in front of the rest of the page,
        // and a host never begins at 0 once a link was consumed: what runs
        // from the link's scheme to the end is the page's own last bytes.
        const auto fromHost = static_cast<size_t>(buffer.size() - at);
        const size_t hostAt = page_->size() - fromHost;
        const std::string_view page(*page_);
        SourcedHost link{ordinal_++, pass_,
                         page.substr(hostAt, static_cast<size_t>(buffer.SelLength())),
                         page.substr(hostAt - prefix.size())};
        consumeLink(buffer, at, prefix);
        return link;
    }
    return std::nullopt;
}

} // namespace fathomer
