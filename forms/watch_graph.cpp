#include "forms/watch_graph.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace fathomer {

namespace {

// Okabe and Ito's colours, told apart with every common colour blindness,
// and four more of the same care; each in a light and a dark tone.
struct Tones {
    QRgb onDark, onLight;
};
constexpr std::array<Tones, WatchSettings::kMostHosts> kTones{{
    {0x56b4e9, 0x0063a6}, // sky blue
    {0xe69f00, 0xa35f00}, // orange
    {0x2ee8a8, 0x00795a}, // bluish green
    {0xf0e442, 0x7a6f00}, // yellow
    {0xff7f7f, 0xc0392b}, // vermilion
    {0xcc79a7, 0x9b3d74}, // reddish purple
    {0xb0b0ff, 0x4040b0}, // lavender
    {0xffffff, 0x202020}, // white or black
    {0x9ad04a, 0x4f7a10}, // leaf
    {0xffb0d0, 0xb0306a}, // pink
}};

// The least "nice" value (1, 2 or 5 times a power of ten) at or above `v`.
double niceCeiling(double v) {
    const double power = std::pow(10.0, std::floor(std::log10(v)));
    for (const double step : {1.0, 2.0, 5.0, 10.0})
        if (step * power >= v - 1e-9)
            return step * power;
    return 10 * power;
}

QString msLabel(double ms) {
    return ms >= 1 || ms == 0 ? QStringLiteral("%1 ms").arg(ms, 0, 'f', 0)
                              : QStringLiteral("%1 ms").arg(ms, 0, 'g', 2);
}

} // namespace

WatchGraph::WatchGraph(const Watch& watch, QWidget* parent) : QWidget(parent), watch_(watch) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // It shows what the legend tells in words.
    setAccessibleName(QStringLiteral("Graph"));
    setAccessibleDescription(
        QStringLiteral("Each host's round trips over time; the legend below has the figures."));
}

void WatchGraph::setSpan(std::chrono::minutes span) {
    span_ = span;
    update();
}

QColor WatchGraph::hostColour(int index, const QColor& base) {
    const Tones& t = kTones[static_cast<size_t>(index) % kTones.size()];
    return QColor(base.lightnessF() < 0.5 ? t.onDark : t.onLight);
}

int64_t WatchGraph::shownNowMs() const {
    if (watch_.running())
        return watch_.nowMs();
    int64_t last = 0;
    for (const WatchedHost& h : watch_.hosts())
        if (!h.samples.empty())
            last = std::max(last, h.samples.back().atMs);
    return last;
}

void WatchGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), shownNowMs());
}

void WatchGraph::paint(QPainter& painter, const QRect& area, int64_t nowMs) const {
    const QColor base = palette().color(QPalette::Base);
    const QColor text = palette().color(QPalette::Text);
    QColor grid = text;
    grid.setAlphaF(0.22);
    painter.fillRect(area, base);
    painter.setFont(font());
    const QFontMetrics fm(font());

    const int64_t spanMs = std::chrono::milliseconds(span_).count();
    const int64_t fromMs = nowMs - spanMs;
    // The scale: the greatest round trip in the span, rounded up to a nice value.
    double topMs = 1;
    for (const WatchedHost& h : watch_.hosts())
        for (auto s = h.samples.rbegin(); s != h.samples.rend() && s->atMs >= fromMs; ++s)
            if (!s->lost())
                topMs = std::max(topMs, s->roundTripUs / 1000.0);
    topMs = niceCeiling(topMs * 1.05);

    const int lostBand = std::max(8, fm.height() * 2 / 3);
    const QRect plot = area.adjusted(
        fm.horizontalAdvance(QStringLiteral("0000 ms")) + 10, fm.height() / 2 + 2,
        -fm.horizontalAdvance(QStringLiteral("now")) / 2 - 6, -(fm.height() + lostBand + 8));
    if (plot.width() < 10 || plot.height() < 10)
        return;
    const auto xOf = [&](int64_t atMs) {
        return plot.left() + (atMs - fromMs) * static_cast<double>(plot.width()) / spanMs;
    };
    const auto yOf = [&](double ms) { return plot.bottom() - ms * plot.height() / topMs; };

    // The grid: four steps up the round trips, and the time in steps that
    // fit the span.
    painter.setPen(QPen(grid, 1));
    painter.drawRect(plot);
    for (int i = 1; i < 4; ++i) {
        const double y = plot.bottom() - i * plot.height() / 4.0;
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    painter.setPen(text);
    for (int i = 0; i <= 4; ++i) {
        const double y = plot.bottom() - i * plot.height() / 4.0;
        const QRectF label(area.left(), y - fm.height() / 2.0, plot.left() - area.left() - 6,
                           fm.height());
        painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, msLabel(topMs * i / 4));
    }
    const int64_t stepMs = span_.count() <= 1 ? 10000 : span_.count() <= 5 ? 60000 : 180000;
    const int labelTop = plot.bottom() + lostBand + 4;
    for (int64_t ago = 0; ago <= spanMs; ago += stepMs) {
        const double x = xOf(nowMs - ago);
        if (ago > 0 && ago < spanMs) {
            painter.setPen(QPen(grid, 1));
            painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
        painter.setPen(text);
        const QString label = ago == 0         ? QStringLiteral("now")
                              : stepMs < 60000 ? QStringLiteral("\u2212%1 s").arg(ago / 1000)
                                               : QStringLiteral("\u2212%1 min").arg(ago / 60000);
        const int w = fm.horizontalAdvance(label);
        painter.drawText(QRectF(x - w / 2.0, labelTop, w, fm.height()), Qt::AlignCenter, label);
    }

    // The lines, with no more than two points a pixel column: the least and
    // the greatest of the samples it holds, in their order. Fifteen minutes
    // of a host every 0.2 s cost what a line across the graph costs.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(plot.adjusted(0, -2, 1, lostBand + 2));
    const auto& hosts = watch_.hosts();
    // A brush of two by two hairlines, a device pixel apart at scale 1 and
    // up to half a logical pixel apart above it: a line about 2 device
    // pixels wide at scale 1 and 1.5 logical ones at scale 2, as thick on
    // steep stretches as on flat ones.
    const qreal dpr = std::max<qreal>(1.0, painter.device()->devicePixelRatio());
    const qreal apart = std::max<qreal>(1.0, 0.75 * dpr) / dpr; // logical
    std::vector<QPointF> offsets;
    for (const qreal dx : {-apart / 2, apart / 2})
        for (const qreal dy : {-apart / 2, apart / 2})
            offsets.emplace_back(dx, dy);
    QPolygonF line;
    for (size_t i = 0; i < hosts.size(); ++i) {
        const QColor colour = hostColour(static_cast<int>(i), base);
        // Hairlines, which the raster engine draws antialiased many times
        // faster than it strokes a wide pen (17 ms for fifteen minutes of
        // ten hosts, against 3 for the brush of them below).
        QPen pen(colour, 1);
        pen.setCosmetic(true);
        const auto& samples = hosts[i].samples;
        auto s = std::lower_bound(samples.begin(), samples.end(), fromMs,
                                  [](const WatchSample& a, int64_t at) { return a.atMs < at; });
        line.clear();
        int column = INT32_MIN;
        double low = 0, high = 0;
        int lastLostColumn = INT32_MIN / 2;
        const auto flushColumn = [&](double x) {
            if (column == INT32_MIN)
                return;
            line << QPointF(x, low);
            if (high != low)
                line << QPointF(x, high);
        };
        const auto endLine = [&] {
            painter.setPen(pen);
            for (const QPointF& offset : offsets) {
                painter.translate(offset);
                if (line.size() == 1)
                    painter.drawPoint(line.front());
                else if (line.size() > 1)
                    painter.drawPolyline(line);
                painter.translate(-offset);
            }
            line.clear();
        };
        double columnX = 0;
        for (; s != samples.end(); ++s) {
            const double x = xOf(s->atMs);
            const int c = static_cast<int>(std::floor(x));
            if (s->lost()) {
                flushColumn(columnX);
                column = INT32_MIN;
                endLine();
                if (c - lastLostColumn >= 4) {
                    // A small triangle under the axis pointing at the time
                    // of the loss, a little lower for each host, so that
                    // losses of several hosts at once all show.
                    const double top = plot.bottom() + 2 + (i % 3) * 1.5;
                    const double half = lostBand / 2.5;
                    const QPointF tip(x, top);
                    const QPointF corners[] = {
                        tip, {x - half, top + lostBand - 2}, {x + half, top + lostBand - 2}};
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(colour);
                    painter.drawPolygon(corners, 3);
                    painter.setBrush(Qt::NoBrush);
                    lastLostColumn = c;
                }
                continue;
            }
            const double y = yOf(s->roundTripUs / 1000.0);
            if (c != column) {
                flushColumn(columnX);
                column = c;
                columnX = x;
                low = high = y;
            } else {
                low = std::max(low, y);
                high = std::min(high, y);
            }
        }
        flushColumn(columnX);
        endLine();
    }
}

} // namespace fathomer
