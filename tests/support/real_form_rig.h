#pragma once

// The main window with the real resolver and ICMP sockets behind it. Message
// boxes are recorded instead of shown, and an end request throws
// ProgramEnded; the page transfer is a fake.

#include "fakes/fake_toolkit.h"
#include "fakes/fake_transfer.h"
#include "forms/form1.h"
#include "platform/icmp/linux_echo.h"
#include "platform/resolver/socket_service.h"

namespace testrig {

using namespace fathomer;

struct RealFormRig {
    RecordingToolkit toolkit;
    PosixSockets sockets;
    LinuxEcho echo;
    FakeTransfer transfer;
    Services services{toolkit, sockets, echo, transfer};
    Form1 form{services};
    Probe& p = form.probe();

    explicit RealFormRig(IcmpSocketKind kind = IcmpSocketKind::Automatic) : echo(kind) {}
};

} // namespace testrig
