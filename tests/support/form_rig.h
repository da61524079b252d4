#pragma once

// The real main window on the offscreen platform, with fake services behind it.

#include "fakes/fake_echo.h"
#include "fakes/fake_sockets.h"
#include "fakes/fake_toolkit.h"
#include "fakes/fake_transfer.h"
#include "forms/form1.h"

#include <memory>

namespace testrig {

using namespace fathomer;

struct FormRig {
    RecordingToolkit toolkit;
    FakeSockets sockets;
    FakeEcho echo;
    FakeTransfer transfer;
    Services services{toolkit, sockets, echo, transfer};
    std::unique_ptr<Form1> form;

    // `shown` false leaves showing the window to the test.
    explicit FormRig(bool shown = true) {
        sockets.hosts.insert(QStringLiteral("target"), {10, 0, 0, 1});
        sockets.hosts.insert(QStringLiteral("localbox"), {127, 0, 1, 1});
        form = std::make_unique<Form1>(services);
        if (shown)
            form->show();
    }

    QStringList history(const ListField& list) const {
        QStringList out;
        for (int i = 0; i < list.count(); ++i)
            out << list.itemText(i);
        return out;
    }
};

} // namespace testrig
