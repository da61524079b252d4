#pragma once

// Window geometry is given in twips (1/1440 inch); on screen it follows the
// screen's logical DPI, so the windows keep their proportions at any scale.

#include <QRect>

class QWidget;

namespace fathomer {

class Twips {
public:
    // The logical DPI of the primary screen (96 without one).
    Twips();
    explicit Twips(double dpi) : dpi_(dpi) {}

    int px(int twips) const;
    QRect rect(int left, int top, int width, int height) const;
    void place(QWidget& w, int left, int top, int width, int height) const;

private:
    double dpi_;
};

} // namespace fathomer
