#pragma once

#include "probe/probe.h"

#include <memory>

namespace fathomer {

struct HostAhead;
class MeasureAhead;
class ReplaySockets;
class ReplayEcho;

// The resolver and the echoes of one host's run at its turn in Ping all
// links. For a host measured ahead they hand pinga what the work ahead
// found, in the calls pinga makes, so the window shows it through the very
// code that measures a host at its turn; otherwise they are the window's own.
class HostRun {
public:
    // A host not measured ahead: the window's own services.
    explicit HostRun(const RunServices& own);
    // A host measured ahead, in `ahead`.
    HostRun(const RunServices& own, MeasureAhead& ahead, HostAhead& host);
    ~HostRun();
    HostRun(HostRun&&) noexcept;
    HostRun(const HostRun&) = delete;
    HostRun& operator=(const HostRun&) = delete;
    HostRun& operator=(HostRun&&) = delete;

    // What the engine resolves and sends through for this run.
    RunServices services() const;

private:
    RunServices own_;
    std::unique_ptr<ReplaySockets> sockets_; // both null for a host not measured ahead
    std::unique_ptr<ReplayEcho> echo_;
};

} // namespace fathomer
