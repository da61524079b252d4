#pragma once

// What the engine and the operations tell whoever shows or collects what
// they measure. The window's sink writes its fields; the command line's
// collects the results; a test's records them. The engine never reads
// anything back from a sink: what it needs later it keeps in the Probe.

#include "platform/toolkit/toolkit.h"

#include <QString>

namespace fathomer {

// The echo settings a run settles, by the hidden field that holds each.
enum class EchoSetting {
    Ttl,         // Text2: 2..255
    Echoes,      // Text4: echoes per run
    PayloadSize, // Text5: payload characters per echo, 32..128
};

class ProbeSink {
public:
    virtual ~ProbeSink() = default;

    // The host now measured (Host Name): a page's host as the walk reaches
    // it, this machine's name when none was given, "" at Clear All.
    virtual void hostShown(const QString& host) = 0;
    // The address the host resolved to (IPAddress).
    virtual void addressResolved(const QString& address) = 0;
    // The results log: emptied as a run or a trace starts, then one line at
    // a time, each ending in CR LF (a trace's blank lines included).
    virtual void logCleared() = 0;
    virtual void lineLogged(const QString& line) = 0;
    // False for a sink that drops every line: the engine then makes none of
    // an echo's lines, which cost more than the rest of its work.
    virtual bool showsLog() const { return true; }
    // The running average as the window writes it: "" as a run starts, then
    // the whole milliseconds after each echo.
    virtual void averageShown(const QString& average) = 0;
    // A run's history row, after its fifth echo: the host it measured and
    // its average.
    virtual void rowAdded(const QString& host, const QString& average) = 0;
    // The same for a run whose round trips were timed, with their exact
    // mean (to the microsecond, a lost echo counting 3000 ms), which orders
    // rows of equal averages. A sink that needs no order adds the row.
    virtual void rowMeasured(const QString& host, const QString& average, double exactMeanMs) {
        (void)exactMeanMs;
        rowAdded(host, average);
    }
    // A message box; `title` empty for the application's title, `detail` the
    // known cause. Returns how it was closed.
    virtual BoxAnswer messageShown(const QString& text, const QString& title,
                                   const QString& detail) = 0;
    // An operation began (`stoppable`: Stop can end it) or ended.
    virtual void busyChanged(bool busy, bool stoppable) = 0;
    // A run settled one of its echo settings to `text`.
    virtual void settingSettled(EchoSetting setting, const QString& text) = 0;
    // Clear All: the history, the log, the average, the host, the address
    // and the linking URL are emptied.
    virtual void allCleared() = 0;
};

} // namespace fathomer
