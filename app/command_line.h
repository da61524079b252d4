#pragma once

#include "operations/rank.h"

#include <QString>
#include <QStringList>

namespace fathomer {

// Exit status of a command line that was not understood.
inline constexpr int kBadCommandLine = 2;

// What the command line asks for. Read before any Qt application exists, so
// that --help, --version and a mistake need no display and load nothing.
struct CommandLine {
    enum class Mode {
        Window,  // open the main window, with `host` in Host Name when given
        Rank,    // rank the hosts of a page or a list, without a window
        Trace,   // trace the route to `host`, without a window, as `traceFormat` says
        Help,    // print `text` and exit
        Version, // print `text` and exit
        Error,   // print `text` on standard error and exit with kBadCommandLine
    };
    Mode mode = Mode::Window;
    QString host;
    RankRequest rank;
    RankFormat traceFormat = RankFormat::Text; // text or json
    // Which address of a name with both is ranked (-4, -6).
    FamilyChoice family = FamilyChoice::Either;
    QString text;
};

// The program's version, as "1.2.0".
QString versionText();

// `arguments` as main receives them, the program's name first.
CommandLine parseCommandLine(const QStringList& arguments);

} // namespace fathomer
