#include "forms/address_label.h"

#include <QFontMetricsF>
#include <QPainter>

namespace fathomer {

namespace {

// Below this the text would no longer be legible.
constexpr qreal kSmallestPointSize = 5.0;
constexpr qreal kStep = 0.25;

bool fits(const QFont& f, const QString& text, qreal room) {
    return QFontMetricsF(f).horizontalAdvance(text) <= room;
}

} // namespace

QFont AddressLabel::fittingFont() const {
    QFont f = font();
    const qreal room = contentsRect().width() - 2 * (margin() + 1);
    qreal size = f.pointSizeF();
    if (size <= 0 || fits(f, text(), room))
        return f; // a font sized in pixels is left as it is
    // Narrower letters first, then smaller ones: the longest IPv6 address
    // (39 characters) stays as tall as it can.
    f.setStretch(QFont::Condensed);
    while (size - kStep >= kSmallestPointSize && !fits(f, text(), room)) {
        size -= kStep;
        f.setPointSizeF(size);
    }
    return f;
}

void AddressLabel::paintEvent(QPaintEvent* event) {
    const QFont fitting = fittingFont();
    if (fitting == font()) {
        ValueLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    painter.setFont(fitting);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect().adjusted(margin(), 0, -margin(), 0), alignment(), text());
}

} // namespace fathomer
