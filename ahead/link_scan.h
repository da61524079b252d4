#pragma once

// Which links Ping all links meets in a page, and which host each gives: the
// rules of the walk over its link buffers (the host of each by
// platform/text/host_text.h), used by the walk itself
// (operations/harvest.cpp) over the window's buffers and by the scan that
// finds the hosts to measure ahead of it over buffers of its own, so that
// the two always meet the same links.

#include "ahead/host_source.h"
#include "platform/text/host_text.h"
#include "platform/text/text_buffer.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fathomer {

// The link buffers of Ping all links: each receives the page and is walked
// for one kind of link.
struct LinkBuffers {
    TextBuffer& http;  // walked for "http://"
    TextBuffer& ftp;   // walked for "ftp://"
    TextBuffer& https; // walked for "https://"
};

// Finds the next link beginning with `prefix` (letter case ignored) in
// `buffer` and selects its host (empty at the buffer's end); returns where
// the host begins, or TextBuffer::kNotFound when there is no such link.
long selectNextHost(TextBuffer& buffer, std::string_view prefix);

// Consumes `buffer` up to `prefix`'s length past the first byte of the host
// that begins at `host`, and leaves a blank in its place: the next search
// begins there.
void consumeLink(TextBuffer& buffer, long host, std::string_view prefix);

// The links of a page in the order the walk meets them: one pass over each
// link buffer, consuming it. Each link is numbered from 0 across the three
// passes, empty hosts included, so that the walk and a scan of the same page
// name the same link by the same number. Hosts are views of the page's own
// bytes.
class LinkScan final : public HostSource {
public:
    using Link = SourcedHost;

    // Walks `buffers`, which hold `page` (or nothing, once emptied); they
    // must outlive the scan.
    LinkScan(std::shared_ptr<const std::string> page, const LinkBuffers& buffers);
    // A scan on buffers of its own that share `page`.
    explicit LinkScan(std::shared_ptr<const std::string> page);
    // A scan of its own copy of `page`.
    explicit LinkScan(std::string_view page)
        : LinkScan(std::make_shared<const std::string>(page)) {}
    LinkScan(const LinkScan&) = delete;
    LinkScan& operator=(const LinkScan&) = delete;

    // The next link, or nothing once the three passes are over.
    std::optional<SourcedHost> next() override;

private:
    std::shared_ptr<const std::string> page_;
    std::array<TextBuffer, 3> own_;      // the buffers of a scan of its own
    std::array<TextBuffer*, 3> buffers_; // in the order of kLinkPrefixes
    size_t pass_ = 0;                    // index into kLinkPrefixes
    size_t ordinal_ = 0;
};

} // namespace fathomer
