#pragma once

// What every bad input and fault must leave behind: the window idle, the
// history as it was, and a Ping of a good host measuring it as usual.

#include "fakes/fake_toolkit.h"
#include "forms/form1.h"
#include "operations/ping.h"
#include "probe/probe.h"
#include "support/engine_rig.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace testrig {

// Both history columns, row for row.
struct History {
    QStringList hosts, averages;
    bool operator==(const History&) const = default;
};

inline void PrintTo(const History& h, std::ostream* os) {
    PrintTo(h.hosts, os);
    PrintTo(h.averages, os);
}

template <class Window> History historyOf(const Window& w) {
    History h;
    for (int i = 0; i < w.List1.count(); ++i)
        h.hosts << w.List1.itemText(i);
    for (int i = 0; i < w.List2.count(); ++i)
        h.averages << w.List2.itemText(i);
    return h;
}

// The window's probe, and its caption, whether the window is the real one
// or the engine's recording sink.
inline Probe& probeOf(Form1& f) {
    return f.probe();
}
inline Probe& probeOf(const RigFields& r) {
    return r.engine();
}
inline QString captionOf(const Form1& f) {
    return f.windowTitle();
}
inline QString captionOf(const RigFields& r) {
    return r.caption.text();
}
// Ping, as its button starts it.
inline void pingFrom(Form1& f) {
    f.Command1_Click();
}
inline void pingFrom(RigFields& r) {
    pingCommand(r.engine());
}

// A row from before the input under test, and the history it makes.
template <class Window> History seedHistory(Window& w) {
    probeOf(w).addRow(QStringLiteral("seed.example"), QStringLiteral("42"));
    return historyOf(w);
}

// The results log's lines without their CR LF ends.
template <class Log> QStringList logLines(const Log& log) {
    QStringList out = log.text().split(QStringLiteral("\r\n"));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// Message boxes from the `first` on, each as "title | text | detail".
inline QStringList boxesFrom(const RecordingToolkit& toolkit, size_t first = 0) {
    QStringList out;
    for (size_t i = first; i < toolkit.boxes.size(); ++i) {
        const RecordingToolkit::Box& b = toolkit.boxes[i];
        out << b.title + QStringLiteral(" | ") + b.text + QStringLiteral(" | ") + b.detail;
    }
    return out;
}

// The four operation buttons enabled, Stop disabled, the plain caption.
template <class Window>::testing::AssertionResult isIdle(Window& f) {
    const Probe& p = probeOf(f);
    if (p.busy || captionOf(f) != QStringLiteral("Fathomer") || !f.Command1.isEnabled() ||
        !f.Command2.isEnabled() || !f.Command3.isEnabled() || !f.Command5.isEnabled() ||
        f.Command6.isEnabled())
        return ::testing::AssertionFailure()
               << "not idle: caption \"" << captionOf(f).toStdString() << "\", Ping "
               << f.Command1.isEnabled() << ", Clear All " << f.Command2.isEnabled() << ", Trace "
               << f.Command3.isEnabled() << ", Ping all links " << f.Command5.isEnabled()
               << ", Stop " << f.Command6.isEnabled();
    return ::testing::AssertionSuccess();
}

// Whether every line is an answer from `address` with `bytes` of data.
inline ::testing::AssertionResult allAnswersFrom(const QStringList& lines, const QString& address,
                                                 int bytes = 32) {
    const QRegularExpression answer(QStringLiteral("^  %1: Bytes = %2 Time = \\d+$")
                                        .arg(QRegularExpression::escape(address))
                                        .arg(bytes));
    for (const QString& line : lines)
        if (!answer.match(line).hasMatch())
            return ::testing::AssertionFailure() << "not an answer from " << address.toStdString()
                                                 << ": \"" << line.toStdString() << '"';
    return ::testing::AssertionSuccess();
}

// The window is idle with the history `before`, and a Ping of `host` then
// gets five answers from `address` and adds one row, without a message.
template <class Window>
void expectUsable(Window& f, const RecordingToolkit& toolkit, const History& before,
                  const QString& host, const QString& address, int bytes = 32) {
    EXPECT_TRUE(isIdle(f));
    EXPECT_EQ(historyOf(f), before) << "the history keeps its rows";
    const size_t boxes = toolkit.boxes.size();
    f.Text1.setText(host);
    pingFrom(f);
    const QStringList lines = logLines(f.Text3);
    EXPECT_EQ(lines.size(), 5) << "the following Ping: " << f.Text3.text().toStdString();
    EXPECT_TRUE(allAnswersFrom(lines, address, bytes)) << "the following Ping";
    History after = before;
    after.hosts << host;
    after.averages << f.Text7.text();
    EXPECT_EQ(historyOf(f), after) << "the following Ping adds its row";
    EXPECT_EQ(toolkit.boxes.size(), boxes) << "the following Ping shows no message";
    EXPECT_TRUE(isIdle(f)) << "after the following Ping";
}

} // namespace testrig
