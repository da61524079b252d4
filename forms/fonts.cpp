#include "forms/fonts.h"

#include <QStringList>

namespace fathomer {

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

} // namespace fathomer
