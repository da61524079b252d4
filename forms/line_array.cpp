#include "forms/line_array.h"

#include <QPainter>

namespace fathomer {

LineArray::LineArray(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void LineArray::setLines(std::vector<Line> lines) {
    lines_ = std::move(lines);
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    update();
}

void LineArray::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // In order, so a later line lies over an earlier one.
    for (const Line& l : lines_) {
        painter.setPen(QPen(l.color, l.width, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(l.x1, l.y, l.x2, l.y);
    }
}

} // namespace fathomer
