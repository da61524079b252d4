#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace fathomer {

// Paints a window at most once a display frame. A running operation changes
// the window's fields thousands of times a second and pumps events between
// the changes; painting at every pump would cost far more than the probing,
// and no screen shows more than its frames. A paint asked for within a frame
// of the last one is held back to the frame's end, when one paint shows every
// change made meanwhile; nothing else waits.
//
// It hears the window's update requests before anything else does (it filters
// the application's events): a request held back reaches neither the window
// nor the fields that bring their screens up to date before it paints.
class PaintPacing final : public QObject {
public:
    static constexpr int kFrameMs = 16; // about 60 frames a second
    // While Ping all links runs (about 30 frames a second): a walk over many
    // hosts changes the window at every echo for as long as it runs, and
    // painting it was most of the walk's own cost.
    static constexpr int kWalkFrameMs = 33;

    explicit PaintPacing(QWidget& window);

    int frame() const { return frameMs_; }
    // The least time between two paints from now on; a paint held back comes
    // by the end of the new frame.
    void setFrame(int ms);

    // True when an update request now is held back (it is asked for again
    // at the frame's end), false when it may paint now.
    bool holdBack();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    int frameMs_ = kFrameMs;
    QElapsedTimer sinceLastPaint_;
    QTimer frameEnd_;
};

} // namespace fathomer
