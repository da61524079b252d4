#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace fathomer {

class PaintMoment;

// Brings a widget's screen up to date just before its window paints, for a
// widget whose changes cost more to lay out than to make: an operation may
// change it thousands of times a second, and the window paints at most once
// a frame. Each paint shows every change asked for before it. Every widget of
// a window is brought up to date at the same moment, so that the window, on
// screen and as assistive technology reads it, always shows one state of
// what it shows: at the window's paint, or, for a window that does not paint
// (one not on screen), at one moment soon after the first change.
class BeforeThePaint final {
public:
    // `shown` is the widget that shows the changes (a scroll area's
    // viewport); `bringUpToDate` lays out what changed, on its thread.
    BeforeThePaint(QWidget& shown, std::function<void()> bringUpToDate);
    ~BeforeThePaint();
    BeforeThePaint(const BeforeThePaint&) = delete;
    BeforeThePaint& operator=(const BeforeThePaint&) = delete;

    // There is something to lay out before the next paint.
    void ask();
    // Nothing is left to lay out: the widget has done it itself.
    void done();
    // A paint comes without the window's update request (an expose): every
    // widget of the window asked for, this one among them, is brought up to
    // date now.
    void everyNow();

private:
    friend class PaintMoment;

    QWidget& shown_;
    const std::function<void()> bringUpToDate_;
    QPointer<PaintMoment> moment_; // of the window `shown_` is in, while asked
};

// The moment all of one window's widgets are brought up to date: the
// window's update request, which comes before any of its widgets paint.
// It is found among the window's children by its class.
class PaintMoment final : public QObject {
    Q_OBJECT

public:
    // Without a paint, the window is brought up to date this long after the
    // first change: longer than the longest frame a window is paced to, so
    // that a window that paints does it only at its paints.
    static constexpr int kWithoutAPaintMs = 50;

    // The moment of `window`, made on the first call.
    static PaintMoment& of(QWidget& window);

    // Brings every widget asked for up to date now.
    void now();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class BeforeThePaint;
    explicit PaintMoment(QWidget& window);
    void add(BeforeThePaint& asked);
    void remove(BeforeThePaint& asked);

    QWidget& window_;
    std::vector<BeforeThePaint*> asked_;
    QTimer withoutAPaint_;
};

} // namespace fathomer
