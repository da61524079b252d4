#pragma once

#include "ahead/ahead_bounds.h"
#include "ahead/host_source.h"
#include "ahead/link_scan.h"
#include "operations/host_links.h"
#include "platform/text/text_buffer.h"
#include "probe/probe.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace fathomer {

class MeasureAhead;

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

// The same walk over the hosts of a list already read (ahead/list_hosts.h)
// instead of a page's links: nothing is fetched, and the list is measured
// in its order, each host once, as a page's hosts are.
void harvestList(Probe& p, std::shared_ptr<const std::string> list, const AheadBounds& bounds = {},
                 HostLinks* taken = nullptr, const std::function<void(MeasureAhead*)>& watch = {});

// What one operation's walks share.
struct Walk {
    MeasureAhead* ahead = nullptr;        // what was measured ahead, if anything
    int shown = 0;                        // distinct hosts measured and shown
    QSet<QString> unresolved;             // hosts shown that got no row: shown again at their links
    HostLinks* taken = nullptr;           // learns each measured host's link, if given
    std::pair<int, int> progress{-1, -1}; // done and found, as last shown
};

// Takes the hosts of `hosts` in turn and runs pinga on each one not yet in
// the history, until the source has no more or Stop is pressed.
void walkHosts(Probe& p, HostSource& hosts, Walk& walk);
void walkHosts(Probe& p, HostSource& hosts);

// Stop: empties the buffers, so the walk ends after the host being measured.
void emptyLinkBuffers(const LinkBuffers& buffers);

} // namespace fathomer
