#pragma once

// The main window with the real page transfer behind it and a page server
// on 127.0.0.1; echoes are scripted, and the resolver is `Sockets`: a fake,
// or the system's own. Message boxes are recorded and end requests throw.

#include "fakes/fake_echo.h"
#include "fakes/fake_toolkit.h"
#include "forms/form1.h"
#include "platform/resolver/socket_service.h"
#include "platform/transfer/curl_transfer.h"
#include "support/http_server.h"

namespace testrig {

using namespace fathomer;

template <class Sockets> struct TransferFormRig {
    RecordingToolkit toolkit;
    Sockets sockets;
    FakeEcho echo;
    CurlTransfer transfer;
    Services services{toolkit, sockets, echo, transfer};
    Form1 form{services};
    Probe& p = form.probe();
    testnet::HttpServer server;

    explicit TransferFormRig(const TransferLimits& limits) : transfer(limits) {}
};

// The window with the real transfer and resolver, never through a proxy and
// with no low-speed limit: only a Cancel ends a slow page. The scripted
// echoes answer from where they were sent, after 9 ms.
struct LinkWindow : TransferFormRig<PosixSockets> {
    LinkWindow() : TransferFormRig(limits()) { echo.answerFromDestination(9); }
    static TransferLimits limits() {
        TransferLimits l;
        l.lowSpeedBytes = 0;
        l.useProxy = false;
        return l;
    }
};

} // namespace testrig
