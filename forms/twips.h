#pragma once

// Window geometry is given in twips (1/1440 inch); on screen it follows the
// screen's logical DPI, so the windows keep their proportions at any scale.

#include <QFont>
#include <QRect>
#include <QString>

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

// Fonts by their Windows names, falling back to the closest installed family:
// a sans-serif for Arial and MS Sans Serif.
QFont arial(double points, bool bold = false);
QFont msSansSerif(double points, bool bold = false);
// A fixed-pitch font, for the results log.
QFont monospaced(double points);

// Colours of the windows.
void paintDarkRed(QWidget& window);
void whiteOnBlack(QWidget& field);
void whiteText(QWidget& label);

} // namespace fathomer
