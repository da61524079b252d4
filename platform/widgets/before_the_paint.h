#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace fathomer {

// Brings a widget's screen up to date just before its window paints, for a
// widget whose changes cost more to lay out than to make: an operation may
// change it thousands of times a second, and the window paints at most once
// a frame. Each paint shows every change asked for before it; a window that
// does not paint (one not on screen) is brought up to date soon after.
class BeforeThePaint final : public QObject {
public:
    // `shown` is the widget that shows the changes (a scroll area's
    // viewport); `bringUpToDate` lays out what changed, on its thread.
    BeforeThePaint(QWidget& shown, std::function<void()> bringUpToDate);

    // There is something to lay out before the next paint.
    void ask();
    // Nothing is left to lay out: the widget has done it itself.
    void done() { frameEnd_.stop(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Without a paint, the widget is brought up to date this long after the
    // first change: longer than the longest frame a window is paced to, so
    // that a window that paints does it only at its paints.
    static constexpr int kWithoutAPaintMs = 50;

    QWidget& shown_;
    const std::function<void()> bringUpToDate_;
    QPointer<QWidget> window_; // the window whose paints it comes before
    QTimer frameEnd_;          // for when no paint comes
};

} // namespace fathomer
