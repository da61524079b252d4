#pragma once

#include "operations/watch.h"

#include <QColor>
#include <QWidget>

#include <chrono>

class QPainter;

namespace fathomer {

// The watch as a graph: a line a host through its round trips over the last
// span, broken where an echo was lost and the loss marked under the time
// axis in the host's colour. It draws in its palette's Base and Text, so it
// reads on a dark background and on a light one alike.
class WatchGraph final : public QWidget {
    Q_OBJECT
public:
    explicit WatchGraph(const Watch& watch, QWidget* parent = nullptr);

    void setSpan(std::chrono::minutes span);
    std::chrono::minutes span() const { return span_; }
    // The colour of host `index` on a background of `base`: hues that stay
    // apart for the common kinds of colour blindness, darker on a light
    // background and lighter on a dark one.
    static QColor hostColour(int index, const QColor& base);
    // Draws the graph into `area` of `painter`, the newest moment at `nowMs`.
    void paint(QPainter& painter, const QRect& area, int64_t nowMs) const;
    // The moment the right edge shows: now while the watch runs, its last
    // round once it is paused or stopped.
    int64_t shownNowMs() const;

    QSize sizeHint() const override { return {640, 280}; }
    QSize minimumSizeHint() const override { return {320, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Watch& watch_;
    std::chrono::minutes span_{1};
};

} // namespace fathomer
