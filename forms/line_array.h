#pragma once

#include <QColor>
#include <QWidget>

#include <vector>

namespace fathomer {

// Horizontal lines drawn on a window, as a form's line controls are: they
// take no input and only paint, over the whole of their parent.
class LineArray : public QWidget {
    Q_OBJECT
public:
    struct Line {
        int x1, x2, y; // pixels, in the parent's coordinates
        QColor color;
        int width; // pixels
    };

    explicit LineArray(QWidget* parent = nullptr);

    void setLines(std::vector<Line> lines);
    const std::vector<Line>& lines() const { return lines_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Line> lines_;
};

} // namespace fathomer
