#pragma once

// The engine on its own: a recording sink under the main window's field
// names, and fake services behind it.

#include "fakes/fake_echo.h"
#include "fakes/fake_sockets.h"
#include "fakes/fake_toolkit.h"
#include "fakes/fake_transfer.h"
#include "probe/probe.h"
#include "probe/probe_sink.h"

#include <QStringList>

#include <functional>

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

// The engine's sink as a record of the main window's fields, under the
// fields' names: what the engine told each, and, for the fields it starts
// from (the host, the URL, the hidden settings), the probe's own state.
// Tests read and set them as they would the window's; nothing here is a
// widget.
struct RigFields : ProbeSink {
    // --- the fields, as a test sees them ---
    // One the engine starts from: the probe keeps it.
    class Input {
    public:
        Input(const RigFields& rig, QString Probe::*kept) : rig_(rig), kept_(kept) {}
        QString text() const { return rig_.probe_->*kept_; }
        void setText(const QString& text) const { rig_.probe_->*kept_ = text; }

    private:
        const RigFields& rig_;
        QString Probe::*kept_;
    };
    // One the engine only writes.
    struct Shown {
        QString value;
        QString text() const { return value; }
        void setText(const QString& text) { value = text; }
    };
    struct Log : Shown {
        void append(const QString& line) { value += line; }
    };
    struct List {
        QStringList rows;
        std::function<void(const QString&)> added; // the engine's history learns of a row
        int count() const { return static_cast<int>(rows.size()); }
        QString itemText(int i) const { return i >= 0 && i < count() ? rows[i] : QString(); }
        void addItem(const QString& text) {
            rows << text;
            if (added)
                added(text);
        }
    };
    struct Button {
        bool enabled = true;
        bool isEnabled() const { return enabled; }
        void setEnabled(bool on) { enabled = on; }
    };

    Input Text1{*this, &Probe::host}, Text8{*this, &Probe::url}, Text2{*this, &Probe::ttlSetting},
        Text4{*this, &Probe::echoesSetting}, Text5{*this, &Probe::payloadSetting};
    Shown Label3, Text7;
    Log Text3;
    List List1, List2;
    Button Command1, Command2, Command3, Command5, Command6;
    Shown caption{QStringLiteral("Fathomer")};
    RigFields& fields = *this;

    Probe& engine() const { return *probe_; }

    // The probe whose state the input fields are; a rig attaches its own
    // once it is made.
    void attach(Probe& p) {
        probe_ = &p;
        List1.added = [&p](const QString& host) { p.listed.add(host); };
    }

    // Text3's lines without their CR LF ends.
    QStringList lines() const {
        QStringList out = Text3.text().split(QStringLiteral("\r\n"));
        if (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }
    QStringList history(const List& list) const { return list.rows; }

    // --- the sink ---
    void hostShown(const QString&) override {}
    void addressResolved(const QString& address) override { Label3.value = address; }
    void logCleared() override { Text3.value.clear(); }
    void lineLogged(const QString& line) override { Text3.append(line); }
    void averageShown(const QString& average) override { Text7.value = average; }
    void rowAdded(const QString& host, const QString& average) override {
        List1.rows << host;
        List2.rows << average;
    }
    BoxAnswer messageShown(const QString& text, const QString& title,
                           const QString& detail) override {
        return toolkit_->messageBox(text, title, detail);
    }
    void busyChanged(bool busy, bool stoppable) override {
        if (busy) {
            savedCaption_ = caption.value;
            caption.value += QStringLiteral(" ... Working ...");
        }
        for (Button* b : {&Command1, &Command2, &Command3, &Command5})
            b->enabled = !busy;
        if (!busy || stoppable)
            Command6.enabled = busy;
        if (!busy)
            caption.value = savedCaption_;
    }
    void settingSettled(EchoSetting, const QString&) override {}
    void allCleared() override {
        List1.rows.clear();
        List2.rows.clear();
        Text3.value.clear();
        Text7.value.clear();
        Label3.value.clear();
    }

protected:
    explicit RigFields(Toolkit& toolkit) : toolkit_(&toolkit) {}

private:
    Probe* probe_ = nullptr;
    Toolkit* toolkit_;
    QString savedCaption_;
};

struct EngineRig : RigFields {
    RecordingToolkit toolkit;
    FakeSockets sockets;
    FakeEcho echo;
    FakeTransfer transfer;
    Services services{toolkit, sockets, echo, transfer};
    Probe probe{fields, services};

    EngineRig() : RigFields(toolkit) {
        attach(probe);
        sockets.hosts.insert(QStringLiteral("target"), {10, 0, 0, 1});
        sockets.hosts.insert(QStringLiteral("localbox"), {127, 0, 1, 1});
    }
};

} // namespace testrig
