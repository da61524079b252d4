#pragma once

// Where the walk of Ping all links and the scan that measures ahead of it
// take their hosts from: a page's links (ahead/link_scan.h) or a list of
// hosts (ahead/list_hosts.h). Each source hands out host texts in the order
// the walk measures them, by the rules of platform/text/host_text.h, so the
// walk and a scan given the same bytes always meet the same hosts.

#include <cstddef>
#include <optional>
#include <string_view>

namespace fathomer {

// One host a source hands out.
struct SourcedHost {
    size_t ordinal = 0;    // its number among the hosts handed out, from 0
    size_t pass = 0;       // the walk over the source it was met in (a page has three)
    std::string_view host; // the host text's bytes (empty: names no host)
    // The source's bytes from the link's scheme on, as a download reads its
    // link (platform/text/host_text.h's linkLength). Valid until the next
    // host is asked for; `host` stays valid as long as the source.
    std::string_view linkOnward;
};

class HostSource {
public:
    virtual ~HostSource() = default;
    // The next host, or nothing once the source has none left.
    virtual std::optional<SourcedHost> next() = 0;
};

} // namespace fathomer
