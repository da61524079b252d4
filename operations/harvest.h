#pragma once

#include "ahead/ahead_bounds.h"
#include "ahead/link_scan.h"
#include "operations/host_links.h"
#include "platform/text/text_buffer.h"
#include "probe/probe.h"

#include <QSet>
#include <QString>

#include <functional>

#include <string_view>
#include <utility>

namespace fathomer {

class MeasureAhead;

// The link buffers of Ping all links: each receives the page and is walked
// for one kind of link.
struct LinkBuffers {
    TextBuffer& http;  // walked for "http://"
    TextBuffer& ftp;   // walked for "ftp://"
    TextBuffer& https; // walked for "https://"
};

// Ping all links: fetches the page named in Text8 and measures every host its
// "http://", "ftp://" and then "https://" links name that the history does not
// list yet. Does nothing while another operation runs. Hosts later in the
// walk are measured ahead, within `bounds`, while earlier ones are shown.
// `taken`, if given, learns which link each host measured came from.
// `watch`, when given, is handed the work ahead once the walk begins and
// null when it ends, for a report of the whole walk while it goes on.
void harvestCommand(Probe& p, const LinkBuffers& buffers, const AheadBounds& bounds = {},
                    HostLinks* taken = nullptr,
                    const std::function<void(MeasureAhead*)>& watch = {});

// What one operation's walks share.
struct Walk {
    size_t links = 0;                     // links met so far, the number of the next
    MeasureAhead* ahead = nullptr;        // what was measured ahead, if anything
    int shown = 0;                        // distinct hosts measured and shown
    QSet<QString> unresolved;             // hosts shown that got no row: shown again at their links
    HostLinks* taken = nullptr;           // learns each measured host's link, if given
    std::pair<int, int> progress{-1, -1}; // done and found, as last shown
};

// Walks `buffer` from its start for links beginning with `prefix` (letter case
// ignored), consuming it as it goes, and runs pinga on each host not yet in
// the history.
void walkLinks(Probe& p, TextBuffer& buffer, std::string_view prefix, Walk& walk);
void walkLinks(Probe& p, TextBuffer& buffer, std::string_view prefix);

// Stop: empties the buffers, so the walk ends after the host being measured.
void emptyLinkBuffers(const LinkBuffers& buffers);

} // namespace fathomer
