#pragma once

// The look every window of the program shares with the main one.

class QWidget;

namespace fathomer {

// The main window's dark red with white captions and its Arial 8.25, for a
// window of its own.
void useProgramLook(QWidget& window);
// A field that shows what was measured (a table, a graph) in the main
// window's white on black, or black on white when `light`.
void useFieldLook(QWidget& field, bool light = false);

} // namespace fathomer
