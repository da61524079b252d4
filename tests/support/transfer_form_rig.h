#pragma once

// The main window with the real page transfer behind it and a page server
// on 127.0.0.1; echoes are scripted, and the resolver is `Sockets`: a fake,
// or the system's own. Message boxes are recorded and end requests throw.

#include "forms/form1.h"
#include "platform/fakes/fake_echo.h"
#include "platform/fakes/fake_toolkit.h"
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

} // namespace testrig
