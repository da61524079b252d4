#pragma once

// The engine on its own: every field of the main window as an unshown
// control, and fake services behind it.

#include "fakes/fake_echo.h"
#include "fakes/fake_sockets.h"
#include "fakes/fake_toolkit.h"
#include "fakes/fake_transfer.h"
#include "probe/probe.h"
#include "probe/unshown_fields.h"

#include <ostream>

QT_BEGIN_NAMESPACE
// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{';
    for (const QString& s : l)
        *os << " \"" << s.toStdString() << '"';
    *os << " }";
}
QT_END_NAMESPACE

namespace testrig {

using namespace fathomer;

// Every field of the main window as an unshown control, and what tests read
// from them.
struct RigFields : UnshownFields {
    // Text3's lines without their CR LF ends.
    QStringList lines() const {
        QStringList out = Text3.text().split(QStringLiteral("\r\n"));
        if (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }
    QStringList history(const ListField& list) const {
        QStringList out;
        for (int i = 0; i < list.count(); ++i)
            out << list.itemText(i);
        return out;
    }
};

struct EngineRig : RigFields {
    RecordingToolkit toolkit;
    FakeSockets sockets;
    FakeEcho echo;
    FakeTransfer transfer;
    Services services{toolkit, sockets, echo, transfer};
    Probe probe{fields, services};

    EngineRig() {
        sockets.hosts.insert(QStringLiteral("target"), {10, 0, 0, 1});
        sockets.hosts.insert(QStringLiteral("localbox"), {127, 0, 1, 1});
    }
};

} // namespace testrig
