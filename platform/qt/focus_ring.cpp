#include "platform/qt/focus_ring.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

namespace fathomer {

FocusRing::FocusRing(QWidget& window) : QObject(&window), window_(window) {
    window_.installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { follow(now); });
}

bool FocusRing::ours(const QWidget* w) const {
    return w && w != &window_ && w->window() == &window_ && w->isVisible();
}

QRect FocusRing::around(const QWidget* w) const {
    return QRect(w->mapTo(&window_, QPoint(0, 0)), w->size())
        .adjusted(-kWidth, -kWidth, kWidth, kWidth);
}

void FocusRing::follow(QWidget* now) {
    if (ours(focused_))
        window_.update(around(focused_));
    focused_ = ours(now) ? now : nullptr;
    if (focused_)
        window_.update(around(focused_));
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    // The window paints its background under its controls, so a ring just
    // outside a control is drawn there, before the controls on top.
    if (watched == &window_ && event->type() == QEvent::Paint && ours(focused_)) {
        const QRect outer = around(focused_);
        const QRect inner = outer.adjusted(kWidth, kWidth, -kWidth, -kWidth);
        QPainter painter(&window_);
        painter.setClipRegion(QRegion(outer) - QRegion(inner));
        painter.fillRect(outer, colour());
    }
    return QObject::eventFilter(watched, event);
}

} // namespace fathomer
