/*
 * Chooses between the window's services and replay objects layered over them, by whether sockets_
 * is set.
 */
#include "ahead/host_run.h"

#include "ahead/replay.h"

namespace fathomer {

HostRun::HostRun(const RunServices& own) : own_(own) {}

// echo_ uses *sockets_, so sockets_ must stay declared first.
HostRun::HostRun(const RunServices& own, MeasureAhead& ahead, HostAhead& host)
    : own_(own), sockets_(std::make_unique<ReplaySockets>(own.sockets, ahead, host)),
      echo_(std::make_unique<ReplayEcho>(own.echo, *sockets_, ahead, host)) {}

// Defaulted here because unique_ptr needs the complete replay types to delete them.
HostRun::~HostRun() = default;
HostRun::HostRun(HostRun&&) noexcept = default;

RunServices HostRun::services() const {
    if (!sockets_)
        return own_;
    return {*sockets_, *echo_};
}

} // namespace fathomer
