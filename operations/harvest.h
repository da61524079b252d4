#pragma once

#include "platform/text/text_buffer.h"
#include "probe/probe.h"

#include <QSet>
#include <QString>

#include <string_view>

namespace fathomer {

// The link buffers of Ping all links: each receives the page and is walked
// for one kind of link.
struct LinkBuffers {
    TextBuffer& http;  // walked for "http://"
    TextBuffer& ftp;   // walked for "ftp://"
    TextBuffer& https; // walked for "https://"
};

// No name is longer than 253 characters. A longer host is taken by its first
// 256 (room for a blank in front, which is trimmed), which the resolver
// refuses as it would the whole: a page of megabytes without a delimiter is
// never copied into Host Name.
inline constexpr long kLongestHostTaken = 256;

// Ping all links: fetches the page named in Text8 and measures every host its
// "http://", "ftp://" and then "https://" links name that the history does not
// list yet. Does nothing while another operation runs.
void harvestCommand(Probe& p, const LinkBuffers& buffers);

// Walks `buffer` from its start for links beginning with `prefix` (letter case
// ignored), consuming it as it goes, and runs pinga on each host not yet in
// the history. A host whose name did not resolve gets no history row, so
// `unresolved` remembers it: it is tried once per operation, not at every link.
void walkLinks(Probe& p, TextBuffer& buffer, std::string_view prefix, QSet<QString>& unresolved);
void walkLinks(Probe& p, TextBuffer& buffer, std::string_view prefix);

// Stop: empties the buffers, so the walk ends after the host being measured.
void emptyLinkBuffers(const LinkBuffers& buffers);

} // namespace fathomer
