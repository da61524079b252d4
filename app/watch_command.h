#pragma once

// `fathomer --watch HOST...`: the Watch window, or without a display (or
// with --count or --format) a line a round on standard output.

#include "operations/watch.h"
#include "platform/resolver/socket_service.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace fathomer {

struct WatchLine {
    bool ok = false;
    QString error; // when not ok: what was wrong, for "fathomer: ..."
    QStringList hosts;
    WatchSettings settings;
    bool json = false;
    bool headless = false; // --count or --format asked for lines, not the window
    FamilyChoice family = FamilyChoice::Either;
};

// Whether the command line asks to watch.
bool asksToWatch(const QStringList& arguments);
// The watch it asks for; `arguments` as main receives them.
WatchLine parseWatchLine(const QStringList& arguments);
// The help's entries for watching, as "names", "what it does" pairs.
QList<QPair<QString, QString>> watchHelpEntries();

// Runs what `arguments` ask for to its end, the Watch window by
// `openWindow`; the exit status.
int runWatchCommand(char* program, const QStringList& arguments, bool outputOpen,
                    const std::function<int()>& openWindow);

} // namespace fathomer
