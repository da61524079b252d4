#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace fathomer {

// The prefixes Ping all links walks a page for, one walk after another.
inline constexpr std::array<std::string_view, 3> kLinkPrefixes{"http://", "ftp://", "https://"};

// No name is longer than 253 characters. A longer host is taken by its first
// 256 (room for a blank in front, which is trimmed), which the resolver
// refuses as it would the whole: a page of megabytes without a delimiter is
// never copied into Host Name.
inline constexpr long kLongestHostTaken = 256;

// Length of the host at the start of `rest`: its first byte whatever it is,
// then everything up to the next "/", ">", "<" or blank, or the end, and no
// more than kLongestHostTaken bytes.
size_t hostLength(std::string_view rest);

// The links of a page in the order the walk meets them, read from the page
// in place: the walk consumes its buffers, this keeps an offset. Each link
// is numbered from 0 across the three walks, empty hosts included, so that
// the walk and a scan of the same page name the same link by the same number.
class LinkScan {
public:
    struct Link {
        size_t ordinal;        // the link's number in the walk
        std::string_view host; // the host's bytes in the page (empty at a page's end)
    };

    explicit LinkScan(std::string_view page) : page_(page) {}

    // The next link, or nothing once the three walks are over.
    std::optional<Link> next();

private:
    std::string_view page_;
    size_t walk_ = 0; // index into kLinkPrefixes
    size_t from_ = 0; // where the walk's buffer now begins in the page
    size_t ordinal_ = 0;
};

} // namespace fathomer
