#pragma once

// The engine and a recording sink with the real network services behind it:
// POSIX sockets and resolver, Linux ICMP echoes. Message boxes are still
// recorded, and pumping delivers Qt's pending events.

#include "platform/icmp/linux_echo.h"
#include "platform/resolver/socket_service.h"
#include "support/engine_rig.h"

namespace testrig {

struct RealEngineRig : RigFields {
    RecordingToolkit toolkit;
    PosixSockets sockets;
    LinuxEcho echo;
    FakeTransfer transfer;
    Services services{toolkit, sockets, echo, transfer};
    Probe probe{fields, services};

    explicit RealEngineRig(IcmpSocketKind kind = IcmpSocketKind::Automatic)
        : RigFields(toolkit), echo(kind) {
        attach(probe);
        toolkit.processQtEvents = true;
    }
};

} // namespace testrig
