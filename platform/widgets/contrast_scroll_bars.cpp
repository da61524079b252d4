#include "platform/widgets/contrast_scroll_bars.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPolygonF>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionSlider>

namespace fathomer {

namespace {

// Each pair at least 3:1 apart, as visible parts of a control should be.
const QColor kGroove(0x2b, 0x2b, 0x2b);
const QColor kButton(0x45, 0x45, 0x45);
const QColor kButtonDown(0x5a, 0x5a, 0x5a);
const QColor kArrow(0xf0, 0xf0, 0xf0);
const QColor kArrowIdle(0x90, 0x90, 0x90); // nothing to scroll
const QColor kHandle(0xc8, 0xc8, 0xc8);
const QColor kHandleDown(0xe8, 0xe8, 0xe8);

class ContrastScrollBarStyle final : public QProxyStyle {
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const bool scrolls = (bar->state & State_Enabled) && bar->maximum > bar->minimum;
        const bool vertical = bar->orientation == Qt::Vertical;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillRect(bar->rect, kGroove);
        for (SubControl part : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
            const QRectF r = subControlRect(control, bar, part, widget);
            if (r.isEmpty())
                continue;
            const bool down = (bar->activeSubControls & part) && (bar->state & State_Sunken);
            painter->fillRect(r, down ? kButtonDown : kButton);
            // A triangle pointing the way the button scrolls.
            const double s = std::min(r.width(), r.height()) * 0.22;
            const QPointF c = r.center();
            const double towards = part == SC_ScrollBarSubLine ? -1 : 1;
            QPolygonF arrow;
            if (vertical)
                arrow << QPointF(c.x() - 1.6 * s, c.y() - towards * 0.8 * s)
                      << QPointF(c.x() + 1.6 * s, c.y() - towards * 0.8 * s)
                      << QPointF(c.x(), c.y() + towards * 0.8 * s);
            else
                arrow << QPointF(c.x() - towards * 0.8 * s, c.y() - 1.6 * s)
                      << QPointF(c.x() - towards * 0.8 * s, c.y() + 1.6 * s)
                      << QPointF(c.x() + towards * 0.8 * s, c.y());
            painter->setPen(Qt::NoPen);
            painter->setBrush(scrolls ? kArrow : kArrowIdle);
            painter->drawPolygon(arrow);
        }
        const QRectF handle = subControlRect(control, bar, SC_ScrollBarSlider, widget);
        if (scrolls && !handle.isEmpty()) {
            const bool down =
                (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_Sunken);
            const double inset = (vertical ? handle.width() : handle.height()) * 0.15;
            const QRectF body = vertical ? handle.adjusted(inset, 1, -inset, -1)
                                         : handle.adjusted(1, inset, -1, -inset);
            painter->setPen(Qt::NoPen);
            painter->setBrush(down ? kHandleDown : kHandle);
            painter->drawRoundedRect(body, inset, inset);
        }
        painter->restore();
    }
};

void restyle(QScrollBar* bar) {
    auto* style = new ContrastScrollBarStyle;
    style->setParent(bar);
    bar->setStyle(style);
}

} // namespace

void useContrastScrollBars(QAbstractScrollArea& field) {
    restyle(field.verticalScrollBar());
    restyle(field.horizontalScrollBar());
}

} // namespace fathomer
