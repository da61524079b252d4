#pragma once

// The windows' fonts.

#include <QFont>

namespace fathomer {

// Fonts by their Windows names, falling back to the closest installed family:
// a sans-serif for Arial and MS Sans Serif.
QFont arial(double points, bool bold = false);
QFont msSansSerif(double points, bool bold = false);
// A fixed-pitch font, for the results log.
QFont monospaced(double points);

} // namespace fathomer
