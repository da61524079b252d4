#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace fathomer {

// Where a window of `size` (frame included) goes beside a main window whose
// frame is `mainFrame`: to its right, else to its left, top edges level, kept
// within the screen's `available` area. Where neither side has room it takes
// the roomier one and overlaps as little as the screen allows.
QPoint besideWindow(const QRect& mainFrame, const QSize& size, const QRect& available);

// Moves a window that has not been shown yet beside `main`.
void placeBeside(QWidget& window, const QWidget& main);

// Shows a window without blocking anyone, or brings it forward when it is
// already open.
void showInFront(QWidget& window);

} // namespace fathomer
