#include "platform/widgets/before_the_paint.h"

#include <QEvent>

namespace fathomer {

BeforeThePaint::BeforeThePaint(QWidget& shown, std::function<void()> bringUpToDate)
    : shown_(shown), bringUpToDate_(std::move(bringUpToDate)) {
    frameEnd_.setSingleShot(true);
    connect(&frameEnd_, &QTimer::timeout, this, [this] { bringUpToDate_(); });
}

void BeforeThePaint::ask() {
    // Asked already: the widget is marked for the paint, which brings it up
    // to date first.
    if (frameEnd_.isActive())
        return;
    // The window's update request comes before any of its widgets paint; the
    // filter follows the window the widget is in now.
    QWidget* const w = shown_.window();
    if (w != window_) {
        if (window_)
            window_->removeEventFilter(this);
        window_ = w;
        window_->installEventFilter(this);
    }
    shown_.update();
    frameEnd_.start(kWithoutAPaintMs);
}

bool BeforeThePaint::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::UpdateRequest && frameEnd_.isActive()) {
        frameEnd_.stop();
        bringUpToDate_();
    }
    return false;
}

} // namespace fathomer
