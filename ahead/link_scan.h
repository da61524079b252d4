#pragma once

// Which links Ping all links meets in a page, and which host each gives: the
// rules of the walk over its link buffers (the host of each by
// platform/text/host_text.h), used by the walk itself
// (operations/harvest.cpp) and by the scan that finds the hosts to measure
// ahead of it, so that the two always meet the same links.

#include "platform/text/host_text.h"
#include "platform/text/text_buffer.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fathomer {

// The prefixes Ping all links walks a page for, one walk after another.
inline constexpr std::array<std::string_view, 3> kLinkPrefixes{"http://", "ftp://", "https://"};

// Finds the next link beginning with `prefix` (letter case ignored) in
// `buffer` and selects its host (empty at the buffer's end); returns where
// the host begins, or TextBuffer::kNotFound when there is no such link.
long selectNextHost(TextBuffer& buffer, std::string_view prefix);

// Consumes `buffer` up to `prefix`'s length past the first byte of the host
// that begins at `host`, and leaves a blank in its place: the next search
// begins there.
void consumeLink(TextBuffer& buffer, long host, std::string_view prefix);

// The links of a page in the order the walk meets them: the walk's rules on
// a buffer of the scan's own that shares the page's bytes. Each link is
// numbered from 0 across the three walks, empty hosts included, so that the
// walk and a scan of the same page name the same link by the same number.
class LinkScan {
public:
    struct Link {
        size_t ordinal;        // the link's number in the walk
        std::string_view host; // the host's bytes in the page (empty at a page's end)
    };

    explicit LinkScan(std::shared_ptr<const std::string> page);
    // A scan of its own copy of `page`.
    explicit LinkScan(std::string_view page)
        : LinkScan(std::make_shared<const std::string>(page)) {}

    // The next link, or nothing once the three walks are over.
    std::optional<Link> next();

private:
    std::shared_ptr<const std::string> page_;
    TextBuffer buffer_;
    size_t walk_ = 0; // index into kLinkPrefixes
    size_t ordinal_ = 0;
};

} // namespace fathomer
