#pragma once

// The main window with the Windows back-ends behind it (Winsock, the ICMP
// helper library, libcurl), for the tests wine_netns.py runs in the
// namespaces of its "internet"; message boxes are recorded.

#include "fakes/fake_toolkit.h"
#include "forms/form1.h"
#include "platform/system/backends.h"
#include "platform/transfer/curl_transfer.h"
#include "support/engine_rig.h" // how Qt's strings print in failures

#include <gtest/gtest.h>

namespace windowsrig {

using namespace fathomer;

inline bool inTheInternet() {
    return qEnvironmentVariable("FATHOMER_TEST_NETWORK") == QLatin1String("internet");
}

#define SKIP_OUTSIDE_THE_INTERNET()                                                                \
    if (!windowsrig::inTheInternet())                                                              \
    GTEST_SKIP() << "runs in the namespaces of tests/windows/wine_netns.py --topology internet"

struct Window {
    RecordingToolkit toolkit;
    SystemSockets sockets;
    SystemEcho echo;
    CurlTransfer transfer;
    Services services{toolkit, sockets, echo, transfer};
    Form1 form{services};

    Window() {
        toolkit.processQtEvents = true;
        form.show();
    }

    QStringList lines() const {
        QStringList out = form.Text3.text().split(QStringLiteral("\r\n"));
        while (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }
    QStringList rows(const ListField& list) const {
        QStringList out;
        for (int i = 0; i < list.count(); ++i)
            out << list.itemText(i);
        return out;
    }
};

// Whole milliseconds as the library times them: the set delay, or a little
// more. One echo at a time Wine adds a millisecond or two; with many in
// flight (Ping all links, --rank) one echo in a run now and then comes back
// up to a few tens of milliseconds late, as Wine's service that sends them
// takes its turn on a busy machine: `slack` allows for that.
inline void expectNear(int measured, int delay, int slack = 4) {
    EXPECT_GE(measured, delay);
    EXPECT_LE(measured, delay + slack);
}

// What one late echo in five can add to an average.
inline constexpr int kSlackInFlight = 20;

} // namespace windowsrig
