#include "platform/widgets/before_the_paint.h"

#include <QEvent>

#include <algorithm>

namespace fathomer {

BeforeThePaint::BeforeThePaint(QWidget& shown, std::function<void()> bringUpToDate)
    : shown_(shown), bringUpToDate_(std::move(bringUpToDate)) {}

BeforeThePaint::~BeforeThePaint() {
    done();
}

void BeforeThePaint::ask() {
    // The moment of the window the widget is in now: a widget placed in
    // another window since it asked goes with it.
    QWidget* const window = shown_.window();
    if (moment_ && &moment_->window_ != window)
        done();
    // Asked already: the widget is marked for the paint, which brings it up
    // to date first.
    if (moment_)
        return;
    moment_ = &PaintMoment::of(*window);
    moment_->add(*this);
    shown_.update();
}

void BeforeThePaint::done() {
    if (moment_)
        moment_->remove(*this);
    moment_ = nullptr;
}

void BeforeThePaint::everyNow() {
    if (moment_)
        moment_->now();
}

PaintMoment& PaintMoment::of(QWidget& window) {
    if (auto* moment = window.findChild<PaintMoment*>(QString(), Qt::FindDirectChildrenOnly))
        return *moment;
    return *new PaintMoment(window); // the window owns it
}

PaintMoment::PaintMoment(QWidget& window) : QObject(&window), window_(window) {
    window_.installEventFilter(this);
    withoutAPaint_.setSingleShot(true);
    connect(&withoutAPaint_, &QTimer::timeout, this, &PaintMoment::now);
}

void PaintMoment::add(BeforeThePaint& asked) {
    if (asked_.empty())
        withoutAPaint_.start(kWithoutAPaintMs);
    asked_.push_back(&asked);
}

void PaintMoment::remove(BeforeThePaint& asked) {
    asked_.erase(std::remove(asked_.begin(), asked_.end(), &asked), asked_.end());
    if (asked_.empty())
        withoutAPaint_.stop();
}

void PaintMoment::now() {
    withoutAPaint_.stop();
    // Each is let go before it lays out, so a widget that asks again while
    // it does is asked for the next moment.
    std::vector<BeforeThePaint*> asked;
    asked.swap(asked_);
    for (BeforeThePaint* each : asked)
        each->moment_ = nullptr;
    for (BeforeThePaint* each : asked)
        each->bringUpToDate_();
}

bool PaintMoment::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::UpdateRequest && !asked_.empty())
        now();
    return false;
}

} // namespace fathomer
