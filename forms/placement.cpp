#include "forms/placement.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace fathomer {

QPoint besideWindow(const QRect& mainFrame, const QSize& size, const QRect& available) {
    const int right = mainFrame.right() + 1;
    const int left = mainFrame.left() - size.width();
    int x;
    if (right + size.width() <= available.right() + 1)
        x = right;
    else if (left >= available.left())
        x = left;
    else if (available.right() + 1 - right >= mainFrame.left() - available.left())
        x = available.right() + 1 - size.width();
    else
        x = available.left();
    x = std::max(x, available.left());
    const int y = std::max(std::min(mainFrame.top(), available.bottom() + 1 - size.height()),
                           available.top());
    return {x, y};
}

void placeBeside(QWidget& window, const QWidget& main) {
    const QScreen* screen = main.screen();
    if (!screen)
        return;
    // The new window is not framed yet: count on the frame the main window has.
    const QSize frame = main.frameGeometry().size() - main.size();
    window.move(
        besideWindow(main.frameGeometry(), window.size() + frame, screen->availableGeometry()));
}

void showInFront(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace fathomer
