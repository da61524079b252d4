#include "forms/twips.h"

#include "platform/widgets/contrast_scroll_bars.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <cmath>

namespace fathomer {

Twips::Twips() : dpi_(96.0) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpi_ = screen->logicalDotsPerInch();
}

int Twips::px(int twips) const {
    return static_cast<int>(std::lround(twips * dpi_ / 1440.0));
}

QRect Twips::rect(int left, int top, int width, int height) const {
    return {px(left), px(top), px(width), px(height)};
}

void Twips::place(QWidget& w, int left, int top, int width, int height) const {
    w.setGeometry(rect(left, top, width, height));
}

namespace {
// The first installed family wins; the style hint covers a desktop that has
// none of them.
QFont family(const QStringList& names, QFont::StyleHint hint, double points, bool bold) {
    QFont f(names.first());
    f.setFamilies(names);
    f.setStyleHint(hint, QFont::PreferQuality);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}
} // namespace

QFont arial(double points, bool bold) {
    return family({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")}, QFont::SansSerif,
                  points, bold);
}

QFont msSansSerif(double points, bool bold) {
    return family({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                   QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
                  QFont::SansSerif, points, bold);
}

QFont monospaced(double points) {
    // Liberation Mono comes with the program's dependencies; DejaVu Sans Mono
    // is on nearly every desktop.
    QFont f = family({QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")},
                     QFont::TypeWriter, points, false);
    f.setFixedPitch(true);
    return f;
}

void paintDarkRed(QWidget& window) {
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(128, 0, 0));
    pal.setColor(QPalette::WindowText, Qt::white);
    window.setPalette(pal);
    window.setAutoFillBackground(true);
}

void whiteOnBlack(QWidget& field) {
    QPalette pal = field.palette();
    pal.setColor(QPalette::Base, Qt::black);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    field.setPalette(pal);
    // The style's own scroll bars take the field's colours, white on white.
    if (auto* scrolled = qobject_cast<QAbstractScrollArea*>(&field))
        useContrastScrollBars(*scrolled);
}

void whiteText(QWidget& label) {
    QPalette pal = label.palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label.setPalette(pal);
}

} // namespace fathomer
