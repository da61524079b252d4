#include "forms/paint_pacing.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace fathomer {

PaintPacing::PaintPacing(QWidget& window) : window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
    frameEnd_.setSingleShot(true);
    frameEnd_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frameEnd_, &QTimer::timeout, &window_, [this] {
        // The same request the toolkit posts when something needs painting.
        QCoreApplication::postEvent(&window_, new QEvent(QEvent::UpdateRequest),
                                    Qt::LowEventPriority);
    });
}

void PaintPacing::setFrame(int ms) {
    frameMs_ = ms;
    if (frameEnd_.isActive())
        frameEnd_.start(std::max(0, static_cast<int>(ms - sinceLastPaint_.elapsed())));
}

bool PaintPacing::holdBack() {
    if (!sinceLastPaint_.isValid() || sinceLastPaint_.elapsed() >= frameMs_) {
        sinceLastPaint_.start();
        return false;
    }
    if (!frameEnd_.isActive())
        frameEnd_.start(static_cast<int>(frameMs_ - sinceLastPaint_.elapsed()));
    return true;
}

bool PaintPacing::eventFilter(QObject* watched, QEvent* event) {
    return watched == &window_ && event->type() == QEvent::UpdateRequest && holdBack();
}

} // namespace fathomer
