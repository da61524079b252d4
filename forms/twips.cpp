#include "forms/twips.h"

#include <QGuiApplication>
#include <QScreen>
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

} // namespace fathomer
