#pragma once

class QAbstractScrollArea;

namespace fathomer {

// Gives a dark field's scroll bars a dark groove with a light handle and light
// arrows, so they stand out whatever the desktop's style draws elsewhere.
// The style's own sizes and hit areas stay.
void useContrastScrollBars(QAbstractScrollArea& field);

} // namespace fathomer
