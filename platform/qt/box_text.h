#pragma once

#include <QString>

class QMessageBox;

namespace fathomer {

// Gives `box` its text and, below it, its detail, both readable to the letter
// and copyable. The detail sits in an area of its own: each line a paragraph;
// a command (a line that begins with "sudo ") in a monospaced font on one line
// that never breaks, scrolled sideways where the screen is too narrow for it;
// every character as given, markup included, but control characters other
// than line breaks and tabs, which show as escapes ("\x00"). The text and the
// detail can be selected with the mouse and the keyboard; Ctrl+C copies the
// selection, or with none the text and the detail whole.
void showTextAndDetail(QMessageBox& box, const QString& text, const QString& detail);

} // namespace fathomer
